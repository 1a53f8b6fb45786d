/*
 * Tests the two readers that turn exported log files into RawLogEntry records: detectNdjson sniffs
 * the format, readNdjson streams line-delimited JSON and keeps only decodable object lines that
 * contain a keyword, and readJsonArray decodes a whole array and recovers truncated input where it
 * can. NdjsonBlockReader and decodeNdjsonBlock are also driven by hand to check the line-length
 * limit at several chunk sizes. Both readers hand each record to a callback and return a count,
 * which the helpers check against the callbacks made. Bad JSON surfaces as ImportError, and files
 * that cannot be opened as std::system_error.
 */
#include "data/import/log_export_reader.h"

#include <gtest/gtest.h>

#include <system_error>

#include "data/import/import_result.h"
#include "data/import/json_record_decoder.h"
#include "platform/log.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

using testing::TempDir;
using testing::writeFile;

// Builds one export record with all seven keys. extra is spliced in just before eventMessage, and
// message is pasted in unescaped, so it must already be valid JSON string content. Every record
// shares the process id 7, thread id 8 and timestamp that the first NDJSON test checks.
std::string line(const std::string& message, const std::string& extra = "") {
  return R"({"timestamp":"2024-01-15 10:30:45.000000-0800","processID":7,"threadID":8,)"
         R"("subsystem":"com.apple.AssetCache","category":"default","messageType":"Default",)" +
         extra + R"("eventMessage":")" + message + R"("})";
}

// Collects every record readNdjson delivers. The returned count must equal the number of
// callbacks, so a reader that counted a record without delivering it fails here.
std::vector<RawLogEntry> readNdjsonFile(const std::filesystem::path& path) {
  std::vector<RawLogEntry> records;
  const int64_t count = readNdjson(path, [&](RawLogEntry&& r) { records.push_back(std::move(r)); });
  EXPECT_EQ(count, static_cast<int64_t>(records.size()));
  return records;
}

// Same as readNdjsonFile, but for the array reader with its default chunk size.
std::vector<RawLogEntry> readArrayFile(const std::filesystem::path& path) {
  std::vector<RawLogEntry> records;
  const int64_t count =
      readJsonArray(path, [&](RawLogEntry&& r) { records.push_back(std::move(r)); });
  EXPECT_EQ(count, static_cast<int64_t>(records.size()));
  return records;
}

// Returns the what() text of the parse error the array reader throws, or "no failure" when the
// file reads. Any other exception, such as std::system_error, passes through to the test.
std::string arrayFailure(const std::filesystem::path& path) {
  try {
    readArrayFile(path);
  } catch (const ImportError& error) {
    EXPECT_EQ(error.kind(), ImportError::Kind::parseError);
    return error.what();
  }
  return "no failure";
}

// ndjson is the answer detectNdjson must give for contents, and name doubles as the file name
// inside the temp dir.
struct SniffCase {
  const char* name;
  std::string contents;
  bool ndjson;
};

// Space, tab, CR and LF are skipped, and the first other byte must be '{' within the first 256
// bytes. With 255 spaces the brace sits at offset 255 and counts, while with 300 it lies beyond
// the window. NUL is not a blank, so the binary case fails on its first byte.
TEST(DetectNdjsonTest, LooksAtTheFirstSignificantByteOfTheFirst256) {
  const TempDir dir;
  const std::vector<SniffCase> cases = {
      {"blank lines then object", "\n\n\n{\"a\":1}\n", true},
      {"all four blanks", " \t\r\n{", true},
      {"array", "[{}]", false},
      {"empty", "", false},
      {"300 spaces then object", std::string(300, ' ') + "{}", false},
      {"255 spaces then object", std::string(255, ' ') + "{}", true},
      {"text", "hello", false},
      {"binary", std::string("\0\x01{", 3), false},
  };
  for (const SniffCase& c : cases) {
    writeFile(dir / c.name, c.contents);
    EXPECT_EQ(detectNdjson(dir / c.name), c.ndjson) << c.name;
  }
  // Unlike the readers, detection answers false rather than throwing for a missing path or a
  // directory.
  EXPECT_FALSE(detectNdjson(dir / "missing"));
  EXPECT_FALSE(detectNdjson(dir.path()));
}

TEST(NdjsonReaderTest, KeepsDecodableLinesWithAKeywordInOrder) {
  const TempDir dir;
  writeFile(dir / "log.ndjson",
            "\n" + line("#1 Received GET request") + "\n" + line("Issuing outgoing request") +
                "\n" +                                                // no keyword
                line("#2 response code = 200") + "\r\n" +             // CR stays, accepted
                line("#3 nothing", R"("note":"Received",)") + "\n" +  // keyword elsewhere
                R"({"processID":"7","eventMessage":"response code = 1"})"
                "\n" +  // text id
                R"({"threadID":1.5,"eventMessage":"response code = 1"})"
                "\n" +  // fraction
                R"({"threadID":2.0,"eventMessage":"response code = 2"})"
                "\n" +  // integral
                R"({"category":5,"eventMessage":"response code = 3"})"
                "\n" +  // number for text
                R"({"timestamp":null,"eventMessage":"cached length 4"})"
                "\n" +  // null is empty
                R"(["Received"])"
                "\n" +  // not an object
                R"({"eventMessage":"Received"} trailing)"
                "\n" +
                "{\"eventMessage\":\"Received \xff\xfe\"}\n" +        // invalid UTF-8
                line("#9 12 MB returned to clients").substr(0, 60));  // cut off
  const auto records = readNdjsonFile(dir / "log.ndjson");
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].eventMessage, "#1 Received GET request");
  EXPECT_EQ(records[0].processID, 7);
  EXPECT_EQ(records[0].threadID, 8);
  EXPECT_EQ(records[0].subsystem, "com.apple.AssetCache");
  EXPECT_EQ(records[0].category, "default");
  EXPECT_EQ(records[0].messageType, "Default");
  EXPECT_EQ(records[0].timestamp, "2024-01-15 10:30:45.000000-0800");
  EXPECT_EQ(records[1].eventMessage, "#2 response code = 200");
  EXPECT_EQ(records[2].eventMessage, "#3 nothing");
  // 2.0 is accepted as the integer 2, while 1.5 above rejects its whole line.
  EXPECT_EQ(records[3].threadID, 2);
  // A JSON null reads as an absent value, not as an empty string.
  EXPECT_EQ(records[4].timestamp, std::nullopt);
  EXPECT_EQ(records[4].eventMessage, "cached length 4");
}

TEST(NdjsonReaderTest, LinesAcrossChunkBoundariesAndAVeryLongLine) {
  const TempDir dir;
  std::string contents;
  const int lines = 20000;  // several chunks of lines that straddle chunk ends
  for (int i = 0; i < lines; ++i) {
    contents += line("#" + std::to_string(i) + " response code = 200") + "\n";
    if (i == 5000) {
      // Longer than a chunk: one line without a keyword, one with.
      contents += "{\"eventMessage\":\"" + std::string(3 << 20, 'x') + "\"}\n";
      contents += "{\"eventMessage\":\"Received " + std::string(3 << 20, 'y') + "\"}\n";
    }
  }
  writeFile(dir / "log.ndjson", contents);
  const auto records = readNdjsonFile(dir / "log.ndjson");
  // Only the 'y' line carries the keyword "Received", so one extra record lands at index 5001 and
  // every later line moves up by one, which the index mapping below undoes.
  ASSERT_EQ(records.size(), static_cast<size_t>(lines) + 1);
  for (int i = 0; i < lines; ++i) {
    const size_t at = static_cast<size_t>(i > 5000 ? i + 1 : i);
    ASSERT_EQ(records[at].eventMessage, "#" + std::to_string(i) + " response code = 200");
  }
  // 3 << 20 is 3145728 'y' characters plus the nine of "Received ", so the line must be kept whole
  // across several chunk reads.
  EXPECT_EQ(records[5001].eventMessage->size(), (3u << 20) + 9);
}

struct LongLineCase {
  const char* label;
  std::string contents;
  std::vector<std::string> kept;  // event messages, in order
  int64_t skipped;
};

// Lines past the limit are skipped to their line feed and counted; the rest reads as before,
// whatever the chunk size.
TEST(NdjsonReaderTest, LinesPastTheLimitAreSkippedAndCounted) {
  const TempDir dir;
  // kLimit is the line-length limit handed to the reader, and huge is more than five times as
  // long.
  constexpr size_t kLimit = 4096;
  const std::string huge = "{\"eventMessage\":\"Received " + std::string(5 * kLimit, 'x') + "\"}";
  const std::string a = line("a Received");
  const std::string b = line("b Received");
  // A line of kLimit - 1 spaces is within the limit and, being blank, is neither kept nor counted.
  // A file with no line feed at all counts as one skipped line.
  const std::vector<LongLineCase> cases = {
      {"in the middle", a + "\n" + huge + "\n" + b + "\n", {"a Received", "b Received"}, 1},
      {"first", huge + "\n" + a + "\n", {"a Received"}, 1},
      {"last, without a line feed", a + "\n" + huge, {"a Received"}, 1},
      {"two in a row", huge + "\n" + huge + "\n" + b + "\n", {"b Received"}, 2},
      {"no line feed at all", std::string(20 * kLimit, 'z'), {}, 1},
      {"just under the limit",
       a + "\n" + std::string(kLimit - 1, ' ') + "\n" + b,
       {"a Received", "b Received"},
       0},
  };
  for (const auto& test : cases) {
    writeFile(dir / "log.ndjson", test.contents);
    // Every chunk size is below the limit, so a skipped line always spans several reads and the
    // skip must resume at a line feed found in a later chunk.
    for (const size_t chunk : {size_t{7}, size_t{100}, size_t{1000}}) {  // below the limit
      SCOPED_TRACE(std::string(test.label) + ", chunk " + std::to_string(chunk));
      NdjsonBlockReader reader(dir / "log.ndjson", chunk, kLimit);
      JsonRecordDecoder decoder;
      LineBlock block;
      std::vector<std::string> kept;
      while (reader.next(block)) {
        // A block may hold at most the limit plus one chunk plus a line feed, so an over-long line
        // is never buffered whole.
        EXPECT_LE(block.lines().size(), kLimit + chunk + 1);
        decodeNdjsonBlock(block, decoder, [&](RawLogEntry&& record) {
          // Only the first 20 characters are kept, and every expected message is shorter than
          // that.
          kept.push_back(record.eventMessage->substr(0, 20));
        });
      }
      EXPECT_EQ(kept, test.kept);
      EXPECT_EQ(reader.skippedLines(), test.skipped);
    }
  }
}

// The 200000 bytes from (i * 7919) % 256 contain no line that decodes, even with "Received" at the
// end, so the result is empty rather than an error. A directory or a missing file throws
// std::system_error here, unlike detectNdjson.
TEST(NdjsonReaderTest, BinaryFileYieldsNothingAndUnreadableFileFails) {
  const TempDir dir;
  std::string binary;
  for (int i = 0; i < 200000; ++i) binary += static_cast<char>((i * 7919) % 256);
  binary += "Received";
  writeFile(dir / "bin.ndjson", binary);
  EXPECT_TRUE(readNdjsonFile(dir / "bin.ndjson").empty());
  EXPECT_THROW(readNdjsonFile(dir.path()), std::system_error);
  EXPECT_THROW(readNdjsonFile(dir / "missing"), std::system_error);
}

// Chunk sizes down to one byte split every token and line feed, yet the records and the error text
// must match a read at the default size.
TEST(NdjsonReaderTest, SmallChunksGiveTheSameRecordsAndFailures) {
  const TempDir dir;
  // Two records are expected: "skip me" lacks a keyword, the text processID fails to decode, and
  // the last line is cut off at 50 characters.
  const std::string lines = "\n" + line("#1 Received") + "\r\n" + line("skip me") + "\n" +
                            line("#2 cached length 5") + "\n" +
                            R"({"processID":"x","eventMessage":"Received"})"
                            "\n" +
                            line("#3 response code = 304").substr(0, 50);
  writeFile(dir / "log.ndjson", lines);
  // Cutting five characters lands inside the third entry, so recovery keeps a and "b}". The brace
  // inside that string must not end the entry early.
  std::string array = "[" + line("a") + ",\n" + line("b}") + "," + line("c");
  writeFile(dir / "cut.json", array.substr(0, array.size() - 5));
  // The text threadID makes the whole array a parse error.
  writeFile(dir / "bad.json", "[" + line("a") + R"(, {"threadID":"1"}])");
  const auto expected = readNdjsonFile(dir / "log.ndjson");
  ASSERT_EQ(expected.size(), 2u);
  const auto recovered = readArrayFile(dir / "cut.json");
  ASSERT_EQ(recovered.size(), 2u);
  const std::string failure = arrayFailure(dir / "bad.json");
  for (const size_t chunk : {1, 2, 3, 7, 64}) {
    std::vector<RawLogEntry> records;
    readNdjson(
        dir / "log.ndjson", [&](RawLogEntry&& r) { records.push_back(std::move(r)); }, chunk);
    EXPECT_EQ(records, expected) << chunk;
    records.clear();
    readJsonArray(
        dir / "cut.json", [&](RawLogEntry&& r) { records.push_back(std::move(r)); }, chunk);
    EXPECT_EQ(records, recovered) << chunk;
    // Any chunk size must throw the same message as the default read. Reaching ADD_FAILURE means
    // nothing was thrown.
    try {
      readJsonArray(
          dir / "bad.json", [](RawLogEntry&&) {}, chunk);
      ADD_FAILURE() << chunk;
    } catch (const ImportError& error) {
      EXPECT_EQ(error.what(), failure) << chunk;
    }
  }
}

// Array elements need no keyword, unlike NDJSON lines, and blanks before '[' are allowed. "[]"
// gives no records and no error.
TEST(JsonArrayReaderTest, ReadsAWholeArray) {
  const TempDir dir;
  writeFile(dir / "log.json",
            " [\n" + line("#1 Received") + ",\n" + line("no keyword needed") + "\n]\n");
  const auto records = readArrayFile(dir / "log.json");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].eventMessage, "no keyword needed");
  writeFile(dir / "empty.json", "[]");
  EXPECT_TRUE(readArrayFile(dir / "empty.json").empty());
}

TEST(JsonArrayReaderTest, RecoversTruncatedArrays) {
  const TempDir dir;
  // The sink captures what the reader logs. It is reset at the end so that later tests log as
  // before.
  auto sink = std::make_shared<CapturingLogSink>();
  Log::setSink(sink);
  std::string ten = "[";
  for (int i = 0; i < 10; ++i) ten += (i ? "," : "") + line("entry " + std::to_string(i));
  // Cutting the last 40 characters lands inside the tenth entry, so recovery keeps the nine
  // complete ones and logs one error naming the count and the path.
  writeFile(dir / "cut.json", ten.substr(0, ten.size() - 40));  // inside the tenth entry
  auto records = readArrayFile(dir / "cut.json");
  ASSERT_EQ(records.size(), 9u);
  EXPECT_EQ(records[8].eventMessage, "entry 8");
  ASSERT_EQ(sink->records().size(), 1u);
  EXPECT_EQ(sink->records()[0].level, LogLevel::error);
  EXPECT_EQ(sink->records()[0].category, "DataImporter");
  EXPECT_EQ(sink->records()[0].message,
            "Recovered 9 entries from truncated JSON in " + (dir / "cut.json").string());

  // ten has no closing bracket. Adding ",\n" leaves a dangling comma, and all ten entries still
  // come back.
  writeFile(dir / "no-bracket.json", ten + ",\n");  // closing bracket missing after a comma
  EXPECT_EQ(readArrayFile(dir / "no-bracket.json").size(), 10u);
  // Whatever follows the last "}" is cut away by the recovery.
  writeFile(dir / "garbage-after.json", "[" + line("a") + "] x");
  EXPECT_EQ(readArrayFile(dir / "garbage-after.json").size(), 1u);
  // A comma before ']' is not valid JSON, yet recovery keeps the one entry.
  writeFile(dir / "trailing-comma.json", "[" + line("a") + ",]");
  EXPECT_EQ(readArrayFile(dir / "trailing-comma.json").size(), 1u);
  Log::setSink(nullptr);
}

// first is the prefix when only the plain decode ran, and second when truncation recovery ran too
// and also failed. In these cases, an empty file, a file not starting with '[', or an array with
// no '}' gives first, while arrays holding a braced element give second.
TEST(JsonArrayReaderTest, FailuresCarryTheDecoderDescription) {
  const TempDir dir;
  const std::string first = "Parse error: JSON decode failed: ";
  const std::string second = "Parse error: JSON decode failed (also tried truncation recovery): ";
  struct Case {
    const char* name;
    std::string contents;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"empty", "", first},
      {"spaces then object", std::string(300, ' ') + line("Received"), first},
      {"no brace", "[1, 2", first},
      {"fraction id", "[" + line("a") + R"(,{"threadID":0.5}])", second},
      {"nested brace in cut entry", "[" + line("a") + R"(,{"eventMessage":"x}y", "timestamp":")",
       second},
      {"number element", "[1]", first},
      {"number element before an entry", "[1," + line("a") + "]", second},
      {"garbage between entries", "[" + line("a") + " x " + line("b") + "]", second},
      {"invalid utf8", "[{\"eventMessage\":\"\xc3\x28\"}]", second},
  };
  for (const Case& c : cases) {
    writeFile(dir / c.name, c.contents);
    const std::string failure = arrayFailure(dir / c.name);
    // rfind(prefix, 0) == 0 is a starts-with test, and the size check demands the decoder's own
    // description after the prefix.
    EXPECT_EQ(failure.rfind(c.prefix, 0), 0u) << c.name << ": " << failure;
    EXPECT_GT(failure.size(), c.prefix.size()) << c.name;
  }
  EXPECT_THROW(readArrayFile(dir.path()), std::system_error);
}

// The third element's text processID fails the whole array. The two good entries before it must
// not reach the callback, so decoding finishes before any delivery.
TEST(JsonArrayReaderTest, FailedArrayPassesNoRecordOn) {
  const TempDir dir;
  writeFile(dir / "bad.json", "[" + line("a") + "," + line("b") + R"(,{"processID":"x"}])");
  int delivered = 0;
  EXPECT_THROW(readJsonArray(dir / "bad.json", [&](RawLogEntry&&) { ++delivered; }), ImportError);
  EXPECT_EQ(delivered, 0);
}

TEST(RawLogEntryTest, WritesBackTheSevenKeysLeavingEmptyOnesOut) {
  RawLogEntry raw;
  raw.processID = 3;
  raw.eventMessage = "say \"hi\"\n\x01";
  EXPECT_EQ(raw.toJson(), R"({"processID":3,"eventMessage":"say \"hi\"\n\u0001"})");
  EXPECT_EQ(RawLogEntry().toJson(), "{}");
}

}  // namespace
}  // namespace tarnwell
