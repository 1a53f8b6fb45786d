#include "app/diagnostics/diagnostics_collector.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "platform/log.h"
#include "platform/process_runner.h"
#include "platform/zip_extractor.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/file_modes.h"
#include "tests/support/raw_zip.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using testing::FakeSystemRoot;
using testing::listZipEntries;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

constexpr const char* kLogOk = "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/log.args\"\necho '{}'";
constexpr const char* kSqliteOk =
    "echo \"$2\" >> \"$(dirname \"$0\")/sqlite3.calls\"\nexec /usr/bin/sqlite3 \"$@\"";
constexpr const char* kStatusJson = R"({"result":{"Activated":true,"Active":true}})";
const std::string kStatusOk = std::string("echo '") + kStatusJson + "'";
constexpr const char* kFails = "echo partial; exit 1";

// 2025-01-01 00:00:00 UTC as seconds since 2001-01-01.
constexpr double kNowReference = 757382400.0;

class DiagnosticsCollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::setSink(sink_);
    fs::create_directories(temporaryDirectory());
    root_.installTool(paths::kLogTool, kLogOk);
    root_.installTool(paths::kSqliteTool, kSqliteOk);
    root_.installTool(paths::kServiceTool, kStatusOk);
    writeServiceDatabase({kNowReference - 100 * 86400.0, kNowReference - 7776000.0 - 1,
                          kNowReference - 7776000.0, kNowReference - 3600});
  }
  void TearDown() override { Log::setSink(nullptr); }

  void writeServiceDatabase(const std::vector<double>& creationDates) const {
    fs::create_directories(root_.serviceMetricsDatabase().parent_path());
    SQLite::Database db(root_.serviceMetricsDatabase().string(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE ZMETRIC (Z_PK INTEGER PRIMARY KEY, ZCREATIONDATE TIMESTAMP)");
    db.exec("CREATE TABLE Z_METADATA (Z_VERSION INTEGER)");
    for (const double date : creationDates) {
      db.exec("INSERT INTO ZMETRIC (ZCREATIONDATE) VALUES (" + std::to_string(date) + ")");
    }
  }

  [[nodiscard]] fs::path temporaryDirectory() const { return dir_ / "tmp"; }
  [[nodiscard]] fs::path archivePath() const {
    return temporaryDirectory() / DiagnosticsCollector::kArchiveName;
  }

  [[nodiscard]] DiagnosticsOptions options() const {
    DiagnosticsOptions options = DiagnosticsOptions::installed();
    options.temporaryDirectory = temporaryDirectory();
    options.now = [] { return fromReferenceSeconds(kNowReference); };
    return options;
  }

  // Unpacks the archive and gives its one top-level folder.
  fs::path unpack() const {
    const fs::path out = dir_ / "unpacked";
    fs::remove_all(out);
    extractZipSafely(archivePath(), out, 1 << 30);
    const auto top = fs::directory_iterator(out);
    return top->path();
  }

  [[nodiscard]] std::vector<std::string> leftInTemporaryDirectory() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temporaryDirectory())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempDir dir_;
  FakeSystemRoot root_{dir_ / "root"};
  std::shared_ptr<CapturingLogSink> sink_ = std::make_shared<CapturingLogSink>();
};

TEST_F(DiagnosticsCollectorTest, ACompleteCollectionIsOneFolderOfThreeFiles) {
  writeFile(archivePath(), std::string(200000, 'o'));  // an older archive, replaced
  const DiagnosticsResult result = DiagnosticsCollector(options()).collect();
  ASSERT_EQ(result.archive, archivePath());
  EXPECT_EQ(result.error, std::nullopt);

  const auto entries = listZipEntries(archivePath());
  ASSERT_EQ(entries.size(), 4u);
  const std::regex folder(
      "caching-diagnostics-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
      "[0-9A-F]{12}/");
  EXPECT_TRUE(std::regex_match(entries[0], folder)) << entries[0];
  EXPECT_EQ(entries[1], entries[0] + "log.ndjson");
  EXPECT_EQ(entries[2], entries[0] + "metrics.db");
  EXPECT_EQ(entries[3], entries[0] + "status.json");
  EXPECT_EQ(leftInTemporaryDirectory(), std::vector<std::string>{"CachingServerDiagnostics.zip"});
  // The temporary directory may be shared (/tmp): the service's logs are for this user only.
  EXPECT_EQ(
      fs::status(archivePath()).permissions() & (fs::perms::group_all | fs::perms::others_all),
      fs::perms::none);

  EXPECT_EQ(readFile(root_.path() / "usr/bin/log.args"),
            "show\n--last\n90d\n--predicate\nsubsystem == \"com.apple.AssetCache\"\n--style\n"
            "ndjson\n");
  const fs::path unpacked = unpack();
  EXPECT_EQ(readFile(unpacked / "log.ndjson"), "{}\n");
  EXPECT_EQ(readFile(unpacked / "status.json"), std::string(kStatusJson) + "\n");

  // Rows older than 90 days are dropped, the one exactly at the cut-off stays; one file.
  SQLite::Database snapshot((unpacked / "metrics.db").string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(snapshot.execAndGet("SELECT COUNT(*) FROM ZMETRIC").getInt(), 2);
  EXPECT_EQ(snapshot.execAndGet("SELECT MIN(ZCREATIONDATE) FROM ZMETRIC").getDouble(),
            kNowReference - 7776000.0);
  EXPECT_EQ(snapshot.execAndGet("PRAGMA journal_mode").getString(), "delete");
  EXPECT_EQ(snapshot.execAndGet("SELECT COUNT(*) FROM Z_METADATA").getInt(), 0);
  EXPECT_EQ(readFile(root_.path() / "usr/bin/sqlite3.calls"),
            ".backup \"" +
                (unpacked.parent_path().parent_path() / "tmp" / unpacked.filename() / "metrics.db")
                    .string() +
                "\"\nDELETE FROM ZMETRIC WHERE ZCREATIONDATE < 749606400.0; VACUUM; "
                "PRAGMA journal_mode=DELETE;\n");

  EXPECT_EQ(sink_->messages("Settings"),
            (std::vector<std::string>{"Diagnostic log export completed",
                                      "Diagnostic metrics backup completed (90-day window)",
                                      "Diagnostic status export completed",
                                      "Diagnostic zip created at " + archivePath().string()}));
}

// Under the usual umask the real sqlite3 makes the snapshot readable by all; the archive still
// records every member for the owner alone.
TEST_F(DiagnosticsCollectorTest, TheArchiveRecordsEveryMemberForTheOwnerAlone) {
  const testing::ScopedUmask umask(022);
  const DiagnosticsResult result = DiagnosticsCollector(options()).collect();
  ASSERT_EQ(result.archive, archivePath());
  const auto modes = testing::listZipModes(archivePath());
  ASSERT_EQ(modes.size(), 4u);
  EXPECT_EQ(modes[0].second, 0700) << modes[0].first;
  for (size_t i = 1; i < modes.size(); ++i) EXPECT_EQ(modes[i].second, 0600) << modes[i].first;
}

struct PartialCase {
  const char* label;
  bool logFails, sqliteFails, statusFails;
  const char* error;
  std::vector<std::string> members;
};

TEST_F(DiagnosticsCollectorTest, FailedStepsAreNamedAndTheRestIsStillSent) {
  const std::vector<PartialCase> cases = {
      {"log",
       true,
       false,
       false,
       "Partial collection: Log export failed. Data that was collected is attached.",
       {"log.ndjson", "metrics.db", "status.json"}},
      {"metrics",
       false,
       true,
       false,
       "Partial collection: Metrics backup failed. Data that was collected is attached.",
       {"log.ndjson", "status.json"}},
      {"status",
       false,
       false,
       true,
       "Partial collection: Status export failed. Data that was collected is attached.",
       {"log.ndjson", "metrics.db", "status.json"}},
      {"all three",
       true,
       true,
       true,
       "Partial collection: Log export failed, Metrics backup failed, Status export failed. Data "
       "that was collected is attached.",
       {"log.ndjson", "status.json"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    root_.installTool(paths::kLogTool, test.logFails ? kFails : kLogOk);
    root_.installTool(paths::kSqliteTool, test.sqliteFails
                                              ? std::string("echo \"$2\" >> \"$(dirname \"$0\")/"
                                                            "sqlite3.calls\"; exit 1")
                                              : std::string(kSqliteOk));
    root_.installTool(paths::kServiceTool, test.statusFails ? kFails : kStatusOk);
    fs::remove(root_.path() / "usr/bin/sqlite3.calls");
    sink_->clear();

    const DiagnosticsResult result = DiagnosticsCollector(options()).collect();
    ASSERT_EQ(result.archive, archivePath());
    EXPECT_EQ(result.error, test.error);
    std::vector<std::string> members;
    for (const auto& entry : fs::directory_iterator(unpack())) {
      members.push_back(entry.path().filename().string());
    }
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, test.members);
    if (test.statusFails) {
      EXPECT_EQ(readFile(unpack() / "status.json"), "partial\n");
    }
    // After a failed copy the trim is not tried.
    const std::string calls = readFile(root_.path() / "usr/bin/sqlite3.calls");
    EXPECT_EQ(calls.find("DELETE FROM") == std::string::npos, test.sqliteFails) << calls;

    const auto lines = sink_->messages("Settings");
    const auto logged = [&](const std::string& line) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_EQ(logged("Log export failed: /usr/bin/log exited with status 1"), test.logFails);
    EXPECT_EQ(logged("Metrics backup failed: /usr/bin/sqlite3 exited with status 1"),
              test.sqliteFails);
    EXPECT_EQ(logged("Status export failed: /usr/bin/AssetCacheManagerUtil exited with status 1"),
              test.statusFails);
  }
}

TEST_F(DiagnosticsCollectorTest, AToolThatCannotStartCountsAsFailed) {
  root_.removeTool(paths::kSqliteTool);
  const DiagnosticsResult result = DiagnosticsCollector(options()).collect();
  EXPECT_EQ(result.error,
            "Partial collection: Metrics backup failed. Data that was collected is attached.");
  const auto lines = sink_->messages("Settings");
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) {
                           return line.starts_with("Metrics backup failed: ");
                         }),
            lines.end());
}

// None of the service's tools is there: through the real process runner, each output file is
// made before its tool would start, so the archive holds the empty files and says what failed.
TEST_F(DiagnosticsCollectorTest, MissingToolsStillGiveAnArchiveOfEmptyFiles) {
  for (const std::string_view tool : {paths::kLogTool, paths::kSqliteTool, paths::kServiceTool}) {
    fs::remove(paths::systemPath(tool));
  }
  const DiagnosticsResult result = DiagnosticsCollector(options()).collect();
  ASSERT_EQ(result.archive, archivePath());
  EXPECT_EQ(result.error,
            "Partial collection: Log export failed, Metrics backup failed, Status export failed. "
            "Data that was collected is attached.");
  const fs::path top = unpack();
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(top)) {
    files.push_back(entry.path().filename().string());
    EXPECT_EQ(fs::file_size(entry.path()), 0u);
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"log.ndjson", "status.json"}));
  EXPECT_EQ(leftInTemporaryDirectory(),
            std::vector<std::string>{DiagnosticsCollector::kArchiveName});
}

// A status tool that hangs is ended at its time limit and counts as a failed step.
TEST_F(DiagnosticsCollectorTest, AHungStatusToolIsEndedAfterTenSeconds) {
  root_.installTool(paths::kServiceTool, "echo partial; exec sleep 600");
  const auto start = std::chrono::steady_clock::now();
  const DiagnosticsResult result = DiagnosticsCollector(options()).collect();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::seconds(10));
  EXPECT_LT(took, std::chrono::seconds(300)) << "waited for the tool";
  ASSERT_TRUE(result.archive);
  EXPECT_EQ(result.error,
            "Partial collection: Status export failed. Data that was collected is attached.");
}

TEST_F(DiagnosticsCollectorTest, AnArchiveThatCannotBeWrittenIsReportedAndCleanedUp) {
  writeFile(archivePath() / "occupied", "a folder stands where the archive goes");
  const DiagnosticsResult result = DiagnosticsCollector(options()).collect();
  EXPECT_EQ(result.archive, std::nullopt);
  ASSERT_TRUE(result.error);
  EXPECT_TRUE(result.error->starts_with("Failed to create zip archive: ")) << *result.error;
  EXPECT_GT(result.error->size(), std::string("Failed to create zip archive: ").size());
  EXPECT_EQ(leftInTemporaryDirectory(), std::vector<std::string>{"CachingServerDiagnostics.zip"});
  EXPECT_TRUE(fs::exists(archivePath() / "occupied"));
}

// A file in the way, or no private folder at all (no home to find it in): nothing is collected,
// and nothing lands in the working folder.
TEST_F(DiagnosticsCollectorTest, AFolderThatCannotBeCreatedStopsAtOnce) {
  writeFile(dir_ / "file", "x");
  const auto madeHere = [] {
    int made = 0;
    for (const auto& entry : fs::directory_iterator(fs::current_path())) {
      made += entry.path().filename().string().starts_with("caching-diagnostics-") ? 1 : 0;
    }
    return made;
  };
  const int before = madeHere();
  for (const fs::path& folder : {dir_ / "file", fs::path()}) {
    SCOPED_TRACE(folder);
    DiagnosticsOptions blocked = options();
    blocked.temporaryDirectory = folder;
    const DiagnosticsResult result = DiagnosticsCollector(blocked).collect();
    EXPECT_EQ(result.archive, std::nullopt);
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->starts_with("Could not create temp directory: ")) << *result.error;
    EXPECT_FALSE(fs::exists(root_.path() / "usr/bin/log.args"));
  }
  EXPECT_EQ(madeHere(), before);
}

}  // namespace
}  // namespace tarnwell
