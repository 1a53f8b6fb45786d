/*
 * Tests LogParser's static helpers. isoToCoreDataTimestamp turns export timestamps into seconds
 * since 2001-01-01 UTC, convertToBytes scales a value by binary units, and parse reads a
 * RawLogEntry's message into a LogEntry with an event type, a request id and the fields that type
 * carries. match exposes the patterns parse relies on, with the whole match as group 0. Unreadable
 * input never throws: it leaves fields empty or, for times, gives 0.
 */
#include "data/import/log_parser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwell {
namespace {

// Only the message is set, so parse sees no ids and no timestamp.
RawLogEntry message(const std::string& text) {
  RawLogEntry raw;
  raw.eventMessage = text;
  return raw;
}

struct TimeCase {
  const char* text;
  double expected;
};

// Fixed formats take a +hhmm or -hhmm zone with six fraction digits or none; the ISO form takes Z
// or ±hh:mm. For example, 13:00:45 at -05:30 is 18:30:45 UTC, and 2024-02-29 is 45 days past
// 2024-01-15 midnight (726969600), giving 730857600. Impossible days, hour 24, trailing text and a
// dot without digits give 0.
class TimeFormatTest : public ::testing::TestWithParam<TimeCase> {};

// 0 is both the answer for unreadable text and the reference moment itself, and earlier times go
// negative.
TEST_P(TimeFormatTest, ReadsSecondsSinceReferenceDate) {
  EXPECT_DOUBLE_EQ(LogParser::isoToCoreDataTimestamp(GetParam().text), GetParam().expected)
      << GetParam().text;
}

// 2024-01-15 18:30:45 UTC is 727036245 seconds after 2001-01-01.
INSTANTIATE_TEST_SUITE_P(
    Formats, TimeFormatTest,
    ::testing::Values(
        TimeCase{"2024-01-15 10:30:45.123456-0800", 727036245.123456},
        TimeCase{"2024-01-15 18:30:45.000000+0000", 727036245},
        TimeCase{"2024-01-15 10:30:45-0800", 727036245},
        TimeCase{"2024-01-15T18:30:45.5Z", 727036245.5},
        TimeCase{"2024-01-15T20:30:45.250+02:00", 727036245.25},
        TimeCase{"2024-01-15T18:30:45Z", 727036245},
        TimeCase{"2024-01-15T13:00:45-05:30", 727036245}, TimeCase{"2001-01-01T00:00:00Z", 0},
        TimeCase{"2024-02-29T00:00:00Z", 730857600}, TimeCase{"2000-12-31T23:59:59Z", -1},
        // unreadable texts answer 0
        TimeCase{"", 0}, TimeCase{"yesterday", 0},
        TimeCase{"2024-01-15 10:30:45.123-0800", 0},  // three fraction digits
        TimeCase{"2024-01-15 10:30:45Z", 0},          // the fixed formats want +hhmm
        TimeCase{"2024-01-15T18:30:45", 0},           // ISO needs a zone
        TimeCase{"2024-01-15T18:30:45+0000", 0},
        TimeCase{"2023-02-29T00:00:00Z", 0},  // no such day
        TimeCase{"2024-01-15T24:00:00Z", 0}, TimeCase{"2024-13-01T00:00:00Z", 0},
        TimeCase{"2024-01-15T18:30:45Zjunk", 0}, TimeCase{"2024-01-15T18:30:45.Z", 0}));

// An empty expected means no byte count is given.
struct BytesCase {
  double value;
  const char* unit;
  std::optional<int64_t> expected;
};

class ConvertToBytesTest : public ::testing::TestWithParam<BytesCase> {};

// KB, MB and GB multiply by 1024, 1024² and 1024³, and the product is truncated. 8589934591 GB is
// (2^33 − 1)·2^30 = 2^63 − 2^30, which fits in int64, while one more GB reaches 2^63, which does
// not.
TEST_P(ConvertToBytesTest, MultipliesByBinaryUnits) {
  EXPECT_EQ(LogParser::convertToBytes(GetParam().value, GetParam().unit), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Units, ConvertToBytesTest,
    ::testing::Values(
        BytesCase{1023, "bytes", 1023}, BytesCase{0.5, "KB", 512}, BytesCase{1.5, "GB", 1610612736},
        BytesCase{2, "MB", 2097152}, BytesCase{7, "TB", 7},  // unknown units count as bytes
        BytesCase{1.9, "bytes", 1},                          // fraction dropped
        BytesCase{8589934591.0, "GB", 9223372035781033984},
        // products beyond 64 bits or not finite give no byte count
        BytesCase{8589934592.0, "GB", std::nullopt}, BytesCase{1e300, "KB", std::nullopt},
        BytesCase{INFINITY, "bytes", std::nullopt}, BytesCase{NAN, "bytes", std::nullopt}));

// The extended form gives IP and port, the bracketed agent and the URL. Client type, OS version
// and model are taken from tokens of the agent.
TEST(LogParserTest, ExtendedReceivedRequestFillsClientAndUserAgentFields) {
  const LogEntry entry = LogParser::parse(
      message("#A1B2 Received GET request from 10.0.1.23:49152 [com.apple.appstored/1.0 iOS/17.2.1 "
              "model/iPhone15,2 hwmodel/D73AP build/21C66 (3; dt:1)] for "
              "https://iosapps.itunes.apple.com/item/1.ipa"));
  EXPECT_EQ(entry.eventType, "request_received");
  EXPECT_EQ(entry.requestId, "A1B2");
  EXPECT_EQ(entry.clientIp, "10.0.1.23");
  EXPECT_EQ(entry.clientPort, 49152);
  EXPECT_EQ(entry.userAgent,
            "com.apple.appstored/1.0 iOS/17.2.1 model/iPhone15,2 hwmodel/D73AP build/21C66 (3; "
            "dt:1)");
  EXPECT_EQ(entry.clientType, "com.apple.appstored");
  EXPECT_EQ(entry.deviceModel, "iPhone15,2");
  EXPECT_EQ(entry.osVersion, "17.2.1");
  EXPECT_EQ(entry.url, "https://iosapps.itunes.apple.com/item/1.ipa");
  // The bracketed user agent holds a colon, so it reads as a namespace part too.
  EXPECT_EQ(entry.assetNamespace,
            "com.apple.appstored/1.0 iOS/17.2.1 model/iPhone15,2 hwmodel/D73AP build/21C66 (3; dt");
}

// The quoted form gives no IP or model. Without a slash in the agent, as with "nslurlsession",
// client type and OS version stay empty.
TEST(LogParserTest, QuotedReceivedRequestSplitsUserAgentAtFirstSlash) {
  LogEntry entry = LogParser::parse(
      message("#9 Received HEAD request by \"softwareupdated/2.0 (Mac OS X 14)\" for /x/y.pkg"));
  EXPECT_EQ(entry.eventType, "request_received");
  EXPECT_EQ(entry.userAgent, "softwareupdated/2.0 (Mac OS X 14)");
  EXPECT_EQ(entry.clientType, "softwareupdated");
  EXPECT_EQ(entry.osVersion, "2.0 (Mac OS X 14)");
  EXPECT_EQ(entry.url, "/x/y.pkg");
  EXPECT_EQ(entry.clientIp, std::nullopt);
  EXPECT_EQ(entry.deviceModel, std::nullopt);

  entry = LogParser::parse(message("Received GET request by \"nslurlsession\" for /a"));
  EXPECT_EQ(entry.userAgent, "nslurlsession");
  EXPECT_EQ(entry.url, "/a");
  EXPECT_EQ(entry.clientType, std::nullopt);
  EXPECT_EQ(entry.osVersion, std::nullopt);
}

// A message containing "Received" is request_received even with a response code in it. A received
// message in no known form keeps only its type and id.
TEST(LogParserTest, ReceivedWinsOverResponseAndUnknownFormKeepsOnlyTheType) {
  LogEntry entry = LogParser::parse(message("#1 Received something, response code = 200"));
  EXPECT_EQ(entry.eventType, "request_received");
  EXPECT_EQ(entry.responseCode, std::nullopt);
  EXPECT_EQ(entry.requestId, "1");
  EXPECT_EQ(entry.url, std::nullopt);
  EXPECT_EQ(entry.userAgent, std::nullopt);
}

// Port digits beyond the integer range leave the port empty, while the IP and URL are still read.
TEST(LogParserTest, ExtendedPortThatDoesNotFitIsLeftEmpty) {
  const LogEntry entry = LogParser::parse(
      message("Received GET request from 1.2.3.4:99999999999999999999 [a/b] for /u"));
  EXPECT_EQ(entry.clientIp, "1.2.3.4");
  EXPECT_EQ(entry.clientPort, std::nullopt);
  EXPECT_EQ(entry.url, "/u");
}

// A response's file length is optional. A cache hit needs "cached length", so "Asset … missing"
// gets no type at all.
TEST(LogParserTest, ResponseCacheHitTrafficAndOutgoingEvents) {
  LogEntry entry =
      LogParser::parse(message("#R7 Served, response code = 206, file length = 1048576"));
  EXPECT_EQ(entry.eventType, "response");
  EXPECT_EQ(entry.responseCode, 206);
  EXPECT_EQ(entry.bytesTransferred, 1048576);

  entry = LogParser::parse(message("#R8 response code = 304"));
  EXPECT_EQ(entry.responseCode, 304);
  EXPECT_EQ(entry.bytesTransferred, std::nullopt);

  entry = LogParser::parse(message("#C1 Asset 5F2A-91 found; cached length 4096 of 4096"));
  EXPECT_EQ(entry.eventType, "cache_hit");
  EXPECT_EQ(entry.cacheStatus, "hit");
  EXPECT_EQ(entry.url, "5F2A-91");
  EXPECT_EQ(entry.bytesTransferred, 4096);

  entry = LogParser::parse(message("Asset 5F2A-91 missing"));
  EXPECT_EQ(entry.eventType, std::nullopt);
  EXPECT_EQ(entry.cacheStatus, std::nullopt);

  entry = LogParser::parse(message("Since start: 1.5 GB returned to clients"));
  EXPECT_EQ(entry.eventType, "traffic_summary");
  EXPECT_EQ(entry.bytesTransferred, 1610612736);

  // A traffic summary keeps its type when the number is malformed or overflows, but gets no byte
  // count.
  entry = LogParser::parse(message("Since start: 1.2.3 MB returned to clients"));
  EXPECT_EQ(entry.eventType, "traffic_summary");
  EXPECT_EQ(entry.bytesTransferred, std::nullopt);

  entry = LogParser::parse(message("Since start: 99999999999999999999 GB returned to clients"));
  EXPECT_EQ(entry.bytesTransferred, std::nullopt);

  entry = LogParser::parse(message("Issuing outgoing full request: URL https://a.example/f.ipa x"));
  EXPECT_EQ(entry.eventType, "outgoing_request");
  EXPECT_EQ(entry.url, "https://a.example/f.ipa");

  // A URL is taken only after the "URL " marker, so this outgoing request keeps just its type.
  entry = LogParser::parse(message("Issuing outgoing request to ftp://x"));
  EXPECT_EQ(entry.eventType, "outgoing_request");
  EXPECT_EQ(entry.url, std::nullopt);
}

// The host match ignores case, so "iCloud-content" gives "icloud". A bracketed part with a colon
// wins over the host, and brackets without a colon give nothing.
TEST(LogParserTest, NamespaceFromUrlAndBracketedPart) {
  LogEntry entry = LogParser::parse(
      message("Issuing outgoing request: URL https://cvws.iCloud-content.com/B/x"));
  EXPECT_EQ(entry.assetNamespace, "icloud");

  entry = LogParser::parse(message(
      "Issuing outgoing request [com.apple.photos:ABC] URL https://cvws.icloud-content.com/B/x"));
  EXPECT_EQ(entry.assetNamespace, "com.apple.photos");

  entry = LogParser::parse(message("plain [no colon] text"));
  EXPECT_EQ(entry.assetNamespace, std::nullopt);
}

// The id must follow a '#' at offset 0 with no space in between, and a tab may end it.
TEST(LogParserTest, RequestIdOnlyAtTheVeryStart) {
  EXPECT_EQ(LogParser::parse(message("# 12 response code = 200")).requestId, std::nullopt);
  EXPECT_EQ(LogParser::parse(message("x #12 response code = 200")).requestId, std::nullopt);
  EXPECT_EQ(LogParser::parse(message("#12\tresponse code = 200")).requestId, "12");
}

// Ids and the converted time are copied over. With no message, rawMessage is empty and there is no
// type, and id stays empty in both parses; a garbage timestamp gives 0.
TEST(LogParserTest, CopiesIdsTimeAndMessageAndNeverFails) {
  RawLogEntry raw;
  raw.processID = 412;
  raw.threadID = 9001;
  raw.timestamp = "2024-01-15 10:30:45.000000-0800";
  LogEntry entry = LogParser::parse(raw);
  EXPECT_EQ(entry.processId, 412);
  EXPECT_EQ(entry.threadId, 9001);
  EXPECT_DOUBLE_EQ(entry.timestamp, 727036245);
  EXPECT_EQ(entry.rawMessage, "");
  EXPECT_EQ(entry.eventType, std::nullopt);
  EXPECT_EQ(entry.id, std::nullopt);

  raw.timestamp = "garbage";
  raw.eventMessage = "nothing to see";
  entry = LogParser::parse(raw);
  EXPECT_EQ(entry.timestamp, 0);
  EXPECT_EQ(entry.rawMessage, "nothing to see");
}

// The optional holds every capture group after the whole match at index 0. A pattern that does not
// match gives an empty optional.
TEST(LogParserTest, MatchReportsEveryGroup) {
  const auto groups =
      LogParser::match(LogParser::trafficSummaryPattern(), "x 12.5 MB returned to clients");
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 3u);
  EXPECT_EQ((*groups)[0], "12.5 MB returned to clients");
  EXPECT_EQ((*groups)[1], "12.5");
  EXPECT_EQ((*groups)[2], "MB");
  EXPECT_FALSE(LogParser::match(LogParser::modelPattern(), "no model here"));
}

}  // namespace
}  // namespace tarnwell
