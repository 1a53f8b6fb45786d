/*
 * Tests the bench generators directly. The log tests check that a seed fixes the output, that an
 * export contains each message form the importer's parser handles (found with the parser's
 * patterns through RE2), that timestamps never go back, that the span ends at the given time, that
 * the array and line-per-object exports match, and that relevantShare controls the share of
 * keyword lines. The metrics tests check the snapshot's columns, hourly spacing, repeatability and
 * how its counters relate to each other.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <simdjson.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/log_export_writer.h"
#include "bench/metrics_snapshot.h"
#include "data/store/reference_time.h"
#include "data/store/schema.h"
#include "tests/support/temp_dir.h"

namespace tarnwell::bench {
namespace {

using testing::readFile;
using testing::TempDir;

// Fixed end instant shared by every test here.
const auto kEnd = std::chrono::system_clock::time_point(std::chrono::seconds(1710000000));

// A small export of 20,000 lines over seven days ending at kEnd, where only the seed varies
// between callers.
LogGeneratorOptions smallExport(uint64_t seed) {
  LogGeneratorOptions options;
  options.lines = 20000;
  options.days = 7;
  options.seed = seed;
  options.end = kEnd;
  return options;
}

// Splits on newlines; getline yields no empty piece after a final newline, so the count equals the
// number of lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

struct Record {
  std::string message;
  std::string timestamp;
};

// Reads one exported object the way the importer must: the seven keys with their strict types.
Record readRecord(simdjson::dom::element object) {
  for (const char* key : {"timestamp", "subsystem", "category", "messageType", "eventMessage"}) {
    EXPECT_TRUE(object[key].is_string()) << key;
  }
  EXPECT_TRUE(object["processID"].is_int64());
  EXPECT_TRUE(object["threadID"].is_int64());
  EXPECT_TRUE(object["traceID"].is_int64()) << "the export's own keys stand beside ours";
  return {std::string(object["eventMessage"].get_string().value()),
          std::string(object["timestamp"].get_string().value())};
}

// Both formats are written to the same paths in turn; seed 5 twice must give identical export and
// SQL files, while seed 6 must give a different export.
TEST(LogGeneratorTest, SameSeedGivesTheSameFileAndAnotherSeedAnother) {
  TempDir dir;
  for (const auto format : {ExportFormat::ndjson, ExportFormat::jsonArray}) {
    writeLogExport(smallExport(5), format, dir / "a", dir / "a.sql");
    writeLogExport(smallExport(5), format, dir / "b", dir / "b.sql");
    writeLogExport(smallExport(6), format, dir / "c", std::nullopt);
    EXPECT_EQ(readFile(dir / "a"), readFile(dir / "b"));
    EXPECT_EQ(readFile(dir / "a.sql"), readFile(dir / "b.sql"));
    EXPECT_NE(readFile(dir / "a"), readFile(dir / "c"));
  }
}

// Every form must match at least one message; the forms include negative ones, such as a received
// line fitting no request form, an outgoing line with no "U" after "Issuing outgoing", and an
// extended request whose brackets contain no "m".
TEST(LogGeneratorTest, ExportTakesEveryParserPath) {
  TempDir dir;
  const LogExportSummary summary =
      writeLogExport(smallExport(3), ExportFormat::ndjson, dir / "log.ndjson", std::nullopt);
  const std::vector<std::string> exported = lines(readFile(dir / "log.ndjson"));
  ASSERT_EQ(exported.size(), 20000u);
  EXPECT_EQ(summary.lines, 20000);

  // Each message form, found with the parser's own expressions.
  struct Form {
    const char* name;
    const char* pattern;
    int64_t count = 0;
  };
  std::vector<Form> forms = {
      {"extended request",
       R"re(Received\s+(\w+)\s+request\s+from\s+([\d.]+):(\d+)\s+\[([^\]]+)\]\s+for\s+(\S+))re"},
      {"simple request", R"re(Received\s+(\w+)\s+request\s+by\s+"([^"]+)"\s+for\s+(\S+))re"},
      {"received fitting no form", R"re(^Received \d+ peer)re"},
      {"response 200", R"re(response code = 200\b)re"},
      {"response 206", R"re(response code = 206\b)re"},
      {"response 304", R"re(response code = 304\b)re"},
      {"response 404", R"re(response code = 404\b)re"},
      {"response with zero length", R"re(response code = \d+, file length = 0$)re"},
      {"cache hit", R"re(Asset\s+(\S+).*cached length (\d+))re"},
      {"traffic in GB", R"re(([\d.]+)\s*GB\s+returned to clients)re"},
      {"traffic in MB", R"re(([\d.]+)\s*MB\s+returned to clients)re"},
      {"traffic in KB", R"re(([\d.]+)\s*KB\s+returned to clients)re"},
      {"traffic in bytes", R"re(([\d.]+)\s*bytes\s+returned to clients)re"},
      {"outgoing with URL", R"re(Issuing outgoing.*URL\s+(https?://\S+))re"},
      {"outgoing without URL", R"re(Issuing outgoing [^U]*$)re"},
      {"iCloud URL", R"re((?i)for \S*icloud)re"},
      {"namespace", R"re(\[([^:\]]+):([^\]]+)\])re"},
      {"patch URL", R"re(/patches/\d{3}-\d{5}/)re"},
      {"iPhone", R"re(model/iPhone\d+,\d+ )re"},
      {"iPad", R"re(model/iPad\d+,\d+ )re"},
      {"Mac", R"re(model/(Mac|MacBookPro|MacBookAir|Macmini|iMac)\d+,\d+ )re"},
      {"Apple TV", R"re(model/AppleTV\d+,\d+ )re"},
      {"Apple Watch", R"re(model/Watch\d+,\d+ )re"},
      {"extended request without model", R"re(request from [\d.:]+ \[[^\]m]*\])re"},
  };
  // Each pattern is compiled once; ASSERT stops the test if any fails to compile.
  std::vector<std::unique_ptr<RE2>> compiled;
  for (const Form& form : forms) {
    compiled.push_back(std::make_unique<RE2>(form.pattern));
    ASSERT_TRUE(compiled.back()->ok()) << form.name;
  }

  simdjson::dom::parser parser;
  int64_t withKeyword = 0;
  std::string previousTimestamp;
  for (const std::string& line : exported) {
    simdjson::dom::element object;
    // Each line must parse on its own as one JSON object, as the line-per-object form requires.
    ASSERT_EQ(parser.parse(line).get(object), simdjson::SUCCESS) << line;
    const Record record = readRecord(object);
    // Compares the timestamp text, so this matches time order only while the export writes every
    // timestamp in one fixed-width form.
    EXPECT_GE(record.timestamp, previousTimestamp) << "times never go back";
    previousTimestamp = record.timestamp;
    bool keyword = false;
    // Searches the whole line, not just the message, which is what summary.keywordLines is
    // compared against.
    for (const char* marker :
         {"Received", "response code", "cached length", "returned to clients"}) {
      keyword = keyword || line.find(marker) != std::string::npos;
    }
    withKeyword += keyword;
    for (size_t i = 0; i < forms.size(); ++i) {
      // PartialMatch finds a pattern anywhere in the message, and its true or false adds one or
      // zero.
      forms[i].count += RE2::PartialMatch(record.message, *compiled[i]);
    }
  }
  for (const Form& form : forms) EXPECT_GT(form.count, 0) << form.name;
  EXPECT_EQ(withKeyword, summary.keywordLines);
  // About a third of lines carry a keyword: with a margin of 0.02, between about 6,267 and 7,066
  // of the 20,000 lines.
  EXPECT_NEAR(static_cast<double>(withKeyword) / 20000, 1.0 / 3, 0.02);
  EXPECT_GT(summary.keptRows, 0);
  // Kept rows exist but are fewer than keyword lines, so not every keyword line becomes a stored
  // row.
  EXPECT_LT(summary.keptRows, withKeyword);
}

// The first line's time must fall in the first of the seven days, [end − 7 d, end − 6 d), and the
// last in the final day, (end − 1 d, end], taking 86,400 s per day.
TEST(LogGeneratorTest, SpanEndsAtTheGivenTimeAndCoversTheDays) {
  LogGenerator generator(smallExport(9));
  const double end = toReferenceSeconds(kEnd);
  std::optional<double> first;
  double last = 0;
  while (!generator.done()) {
    const GeneratedLine& line = generator.next();
    // Converts microseconds since the Unix epoch to reference seconds, the scale of
    // toReferenceSeconds and of kept rows.
    const double time = static_cast<double>(line.unixMicros) / 1e6 - kReferenceDateOffset;
    if (!first) first = time;
    last = time;
    if (line.kept) {
      // A kept row must carry its line's time to within a microsecond.
      EXPECT_NEAR(line.kept->timestamp, time, 1e-6);
    }
  }
  EXPECT_GE(*first, end - 7 * 86400.0);
  EXPECT_LT(*first, end - 6 * 86400.0);
  EXPECT_LE(last, end);
  EXPECT_GT(last, end - 86400.0);
}

// The array export must hold as many entries as the line export has lines, with the same messages
// in the same order.
TEST(LogGeneratorTest, ArrayExportIsOneArrayOfTheSameEntries) {
  TempDir dir;
  writeLogExport(smallExport(4), ExportFormat::jsonArray, dir / "log.json", std::nullopt);
  writeLogExport(smallExport(4), ExportFormat::ndjson, dir / "log.ndjson", std::nullopt);
  simdjson::dom::parser parser;
  simdjson::dom::array array;
  ASSERT_EQ(parser.load((dir / "log.json").string()).get(array), simdjson::SUCCESS);
  const std::vector<std::string> ndjson = lines(readFile(dir / "log.ndjson"));
  ASSERT_EQ(array.size(), ndjson.size());
  // A second parser is needed: parsing with the first would replace the document that holds the
  // array being walked.
  simdjson::dom::parser lineParser;
  size_t index = 0;
  for (simdjson::dom::element object : array) {
    simdjson::dom::element fromLine;
    ASSERT_EQ(lineParser.parse(ndjson[index++]).get(fromLine), simdjson::SUCCESS);
    EXPECT_EQ(readRecord(object).message, readRecord(fromLine).message);
  }
}

// For shares 0, 0.5 and 1, the part of lines that are neither irrelevant nor outgoing requests
// must stay within 0.03 of the option.
TEST(LogGeneratorTest, IrrelevantShareFollowsTheOption) {
  for (const double share : {0.0, 0.5, 1.0}) {
    LogGeneratorOptions options = smallExport(2);
    options.relevantShare = share;
    LogGenerator generator(options);
    int64_t keywordLines = 0;
    while (!generator.done()) {
      const MessageForm form = generator.next().form;
      keywordLines += form != MessageForm::irrelevant && form != MessageForm::outgoingRequest;
    }
    EXPECT_NEAR(static_cast<double>(keywordLines) / 20000, share, 0.03) << share;
  }
}

// Reads every column of every row as text, ordered by primary key, so that two snapshot files can
// be compared exactly.
std::vector<std::vector<std::string>> metricRows(const std::filesystem::path& path) {
  SQLite::Database db(path.string());
  SQLite::Statement query(db, "SELECT * FROM ZMETRIC ORDER BY Z_PK");
  std::vector<std::vector<std::string>> rows;
  while (query.executeStep()) {
    std::vector<std::string> row;
    row.reserve(query.getColumnCount());
    for (int i = 0; i < query.getColumnCount(); ++i) row.push_back(query.getColumn(i).getString());
    rows.push_back(std::move(row));
  }
  return rows;
}

// Thirty days give 30 × 24 = 720 hourly rows, and the last one falls within the hour before the
// end.
TEST(MetricsSnapshotTest, HasTheServiceColumnsAndHourlyRowsEndingAtTheGivenTime) {
  TempDir dir;
  MetricsSnapshotOptions options;
  options.days = 30;
  options.seed = 8;
  options.end = kEnd;
  ASSERT_EQ(writeMetricsSnapshot(dir / "metrics.db", options), 720);

  SQLite::Database db((dir / "metrics.db").string());
  std::set<std::string> columns;
  SQLite::Statement info(db, "PRAGMA table_info(ZMETRIC)");
  while (info.executeStep()) columns.insert(info.getColumn(1).getString());
  const auto& expected = schema::metricColumns();
  EXPECT_EQ(columns, std::set<std::string>(expected.begin(), expected.end()));

  SQLite::Statement times(db, "SELECT ZCREATIONDATE FROM ZMETRIC ORDER BY Z_PK");
  std::vector<double> created;
  while (times.executeStep()) created.push_back(times.getColumn(0).getDouble());
  ASSERT_EQ(created.size(), 720u);
  const double end = toReferenceSeconds(kEnd);
  EXPECT_LE(created.back(), end);
  EXPECT_GT(created.back(), end - 3600);
  // Consecutive creation dates must be an hour apart, allowing 5 s either way.
  for (size_t i = 1; i < created.size(); ++i) EXPECT_NEAR(created[i] - created[i - 1], 3600, 5);

  // The comma operator writes again.db with the same options before it is read, so a second
  // snapshot must equal the first row for row.
  EXPECT_EQ(metricRows(dir / "metrics.db"),
            (writeMetricsSnapshot(dir / "again.db", options), metricRows(dir / "again.db")));
}

// Over 20,000 rows across a year, the counters must keep their relations to each other.
TEST(MetricsSnapshotTest, CountersArePlausible) {
  TempDir dir;
  MetricsSnapshotOptions options;
  options.days = 365;
  options.rows = 20000;
  options.seed = 12;
  options.end = kEnd;
  ASSERT_EQ(writeMetricsSnapshot(dir / "metrics.db", options), 20000);
  SQLite::Database db((dir / "metrics.db").string());
  const auto count = [&db](const std::string& condition) {
    return db.execAndGet("SELECT COUNT(*) FROM ZMETRIC WHERE " + condition).getInt64();
  };
  // The purge windows nest: bytes purged younger than 1 day ≤ younger than 7 days ≤ younger than
  // 30 days ≤ total.
  EXPECT_EQ(count("ZBYTESPURGEDYOUNGERTHAN1DAY > ZBYTESPURGEDYOUNGERTHAN7DAYS OR "
                  "ZBYTESPURGEDYOUNGERTHAN7DAYS > ZBYTESPURGEDYOUNGERTHAN30DAYS OR "
                  "ZBYTESPURGEDYOUNGERTHAN30DAYS > ZBYTESPURGEDTOTAL"),
            0);
  // Replies from cache plus replies from origin never exceed requests from clients.
  EXPECT_EQ(count("ZREQUESTSFROMCLIENT < ZREPLIESFROMCACHETOCLIENT + ZREPLIESFROMORIGINTOCLIENT"),
            0);
  EXPECT_EQ(count("ZBYTESFROMCACHETOCLIENT > 0 AND ZREPLIESFROMCACHETOCLIENT = 0"), 0);
  EXPECT_EQ(count("ZBYTESFROMCACHETOCLIENT < 0 OR ZBYTESFROMORIGINTOCLIENT < 0"), 0);
  // More than half of the 20,000 rows must send more bytes from cache than from origin.
  EXPECT_GT(count("ZBYTESFROMCACHETOCLIENT > ZBYTESFROMORIGINTOCLIENT"), 10000) << "mostly hits";
  EXPECT_GT(count("ZBYTESFROMPARENTTOCLIENT > 0"), 0);
  EXPECT_GT(count("ZBYTESFROMPEERTOCLIENT > 0"), 0);
  const int64_t purges = count("ZBYTESPURGEDTOTAL > 0");
  EXPECT_GT(purges, 0);
  // Fewer than 2,000 rows, a tenth, may show any purge.
  EXPECT_LT(purges, 2000) << "purges are occasional";
  const int64_t rejections = count("ZREQUESTSREJECTEDFORNOSPACE > 0");
  EXPECT_GT(rejections, 0);
  // Rows with rejections for lack of space must be fewer than rows with purges.
  EXPECT_LT(rejections, purges) << "rejected requests are rare";
}

}  // namespace
}  // namespace tarnwell::bench
