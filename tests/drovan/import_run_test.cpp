/*
 * Runs the drovan binary inside a DrovanSandbox that has a TestBus, and checks its summary line,
 * error text and exit status. It also checks the completion announcements on the bus, the
 * lastImportDate setting, lock removal and the row counts in the resulting databases. Fixture
 * tests run in the sandbox base, where SetUp copies the export, so the relative name
 * "export.ndjson" resolves there. Automatic runs get their log data from setLogExport, because the
 * sandbox's `log` script prints that file. The last test calls runDrovan in this process and reads
 * the Import lines from a capturing log sink.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "data/store/time_text.h"
#include "drovan/drovan_run.h"
#include "platform/byte_count_format.h"
#include "platform/log.h"
#include "tests/drovan/drovan_sandbox.h"
#include "tests/drovan/test_bus.h"

namespace tarnwell::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::MatchesRegex;

// Stored before a run so the test can see whether that run overwrote lastImportDate.
constexpr const char* kOldImport = "2020-01-01T00:00:00Z";
// The fixture export: four records carry a keyword, two of them are finished transfers.
constexpr const char* kExportTotals = "Logs: 2/4";

// MatchesRegex must match the whole output; the counts are put into the pattern without escaping.
std::string summaryPattern(const std::string& counts) {
  return "Import complete in [0-9]+\\.[0-9][0-9]s — " + counts + "\n";
}

int64_t count(ConnectionPool& pool, const std::string& table) {
  return pool.read([&](SQLite::Database& db) {
    return db.execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
  });
}

// A fresh manager on each call, so it reads what the child process wrote.
std::optional<std::string> lastImportDate(const DrovanSandbox& sandbox) {
  return sandbox.openDatabases()->getConfig("lastImportDate");
}

void expectRecentImportDate(const DrovanSandbox& sandbox) {
  const auto text = lastImportDate(sandbox);
  ASSERT_TRUE(text);
  const auto when = parseInternetDateTime(*text);
  ASSERT_TRUE(when) << *text;
  // abs accepts a date up to one minute on either side of now.
  EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *when), std::chrono::minutes(1));
}

class DrovanImport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.connected()) << "dbus-daemon did not start";
    sandbox_.setEnvironment("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    std::filesystem::copy_file(fixturePath("export.ndjson"), sandbox_.base() / "export.ndjson");
  }

  // sandbox_ must be declared before bus_, whose initializer reads sandbox_.base().
  DrovanSandbox sandbox_;
  TestBus bus_{sandbox_.base()};
};

TEST_F(DrovanImport, NamedFilesAreImportedAndAnnounced) {
  // The unknown "-x" only adds a line on standard error: the run still exits 0 and imports both
  // the export and the metrics database.
  const DrovanOutput output =
      sandbox_.run({"-i", "-x", "--force", "export.ndjson", sandbox_.serviceDatabase().string()});
  EXPECT_EQ(output.status, 0);
  EXPECT_THAT(output.out, MatchesRegex(summaryPattern(std::string(kExportTotals) +
                                                      ", Metrics: 3/3, Duplicates: 0")));
  EXPECT_EQ(output.err, "Error: Unknown option '-x'\n");
  EXPECT_EQ(bus_.importCompleteCount(), 1);
  expectRecentImportDate(sandbox_);
  EXPECT_FALSE(std::filesystem::exists(sandbox_.lockFile()));
  const auto databases = sandbox_.openDatabases();
  EXPECT_EQ(count(databases->logsPool(), "log_entries"), 2);
  // All three rows from the service database: Metrics 3/3.
  EXPECT_EQ(count(databases->metricsPool(), "ZMETRIC"), DrovanSandbox::kServiceRows);
}

// Nothing new: the import still counts as done, but there is nothing to announce.
TEST_F(DrovanImport, ImportWithoutNewRowsIsNotAnnounced) {
  ASSERT_EQ(sandbox_.run({"-i", "export.ndjson"}).status, 0);
  ASSERT_EQ(bus_.importCompleteCount(), 1);
  // Set to an old date so that the next run must write a new one.
  sandbox_.openDatabases()->setConfig("lastImportDate", kOldImport);
  const DrovanOutput output = sandbox_.run({"-i", "export.ndjson"});
  EXPECT_EQ(output.status, 0);
  // Both log rows are already stored (Duplicates: 2), and no metrics file was named (0/0).
  EXPECT_THAT(output.out, MatchesRegex(summaryPattern("Logs: 0/4, Metrics: 0/0, Duplicates: 2")));
  EXPECT_EQ(bus_.importCompleteCount(), 1);
  expectRecentImportDate(sandbox_);
}

// Files that fail are counted; the good file's rows stay and the last import keeps its time.
TEST_F(DrovanImport, FailedFilesEndWithTheErrorsLine) {
  writeFile(sandbox_.base() / "garbage.json", "this is not an export\n");
  writeFile(sandbox_.base() / "garbage.db", "this is not a database either");
  sandbox_.openDatabases()->setConfig("lastImportDate", kOldImport);
  // The good export lies between two bad files, and each failure is reported in the order given.
  const DrovanOutput output = sandbox_.run({"-i", "garbage.json", "export.ndjson", "garbage.db"});
  EXPECT_EQ(output.status, 1);
  EXPECT_THAT(output.out, MatchesRegex(summaryPattern(std::string(kExportTotals) +
                                                      ", Metrics: 0/0, Duplicates: 0")));
  EXPECT_EQ(output.err, "Log import FAILED: " + (sandbox_.base() / "garbage.json").string() +
                            " — Parse error: JSON decode failed: unexpected character 't' at byte "
                            "0\nMetrics import FAILED: " +
                            (sandbox_.base() / "garbage.db").string() +
                            " — Parse error: Failed to read source metrics: file is not a "
                            "database\n  Errors: 2\n");
  // Two rows were added, yet the failures keep both the old date and the announcement away.
  EXPECT_EQ(lastImportDate(sandbox_), kOldImport);
  EXPECT_EQ(bus_.importCompleteCount(), 0);
  EXPECT_EQ(count(sandbox_.openDatabases()->logsPool(), "log_entries"), 2);
  EXPECT_FALSE(std::filesystem::exists(sandbox_.lockFile()));
}

TEST_F(DrovanImport, AutomaticRunsCollectThenContinueWhereTheLastStopped) {
  sandbox_.setLogExport(readFile(fixturePath("export.ndjson")));
  const auto exportSize = formatFileSize(std::filesystem::file_size(fixturePath("export.ndjson")));

  // No arguments starts the automatic collection; the first run takes 90 days of logs.
  const DrovanOutput first = sandbox_.run({});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(
      first.out,
      MatchesRegex("First run — collecting last 90 days of logs \\(this may take a "
                   "moment\\)\n  Log export: " +
                   exportSize + "\nCollecting metrics database snapshot\n" +
                   summaryPattern(std::string(kExportTotals) + ", Metrics: 3/3, Duplicates: 0")));
  EXPECT_EQ(first.err, "");
  // The run's drovan- working folder is removed once it ends.
  EXPECT_TRUE(sandbox_.runFolders().empty());
  EXPECT_EQ(bus_.importCompleteCount(), 1);

  // The export's newest record is 09:31:30; the service's newest row is re-read once.
  const DrovanOutput second = sandbox_.run({"--force"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.out,
              MatchesRegex("Incremental collection \\(logs since 2025-03-01 09:26:30 UTC\\)\n.*" +
                           summaryPattern("Logs: 0/4, Metrics: 0/1, Duplicates: 3")));
  EXPECT_EQ(bus_.importCompleteCount(), 1);
  ASSERT_TRUE(sandbox_.logArguments());
  // The script writes one argument per line, so element 2 is the third argument, the start time.
  EXPECT_EQ(sandbox_.logArguments()->at(2), "2025-03-01 09:26:30");
}

TEST_F(DrovanImport, LogToolFailureStillImportsWhatWasWritten) {
  sandbox_.setLogExport(readFile(fixturePath("export.ndjson")));
  // The script exits 64 after printing the export, so drovan has data even though the tool fails.
  sandbox_.setLogExitStatus(64);
  const DrovanOutput output = sandbox_.run({});
  EXPECT_EQ(output.status, 0);
  EXPECT_EQ(output.err, "Warning: log show exited with status 64, continuing with partial data\n");
  EXPECT_THAT(output.out, ContainsRegex(kExportTotals));
}

// A broken service database gives an empty snapshot, which the importer refuses.
TEST_F(DrovanImport, FailedSnapshotIsAFailedFile) {
  // Overwriting the service database with text makes the sqlite3 backup fail.
  writeFile(sandbox_.serviceDatabase(), "not a database");
  sandbox_.setLogExport(readFile(fixturePath("export.ndjson")));
  const DrovanOutput output = sandbox_.run({});
  EXPECT_EQ(output.status, 1);
  EXPECT_THAT(output.err, MatchesRegex("Warning: sqlite3 backup exited with status 1\n"
                                       "Metrics import FAILED: .*/drovan-[0-9]+/metrics.db — "
                                       "Invalid format: No ZMETRIC table — not an Apple Core Data "
                                       "metrics database\n  Errors: 1\n"));
  EXPECT_THAT(output.out, ContainsRegex(std::string(kExportTotals) + ", Metrics: 0/0"));
  EXPECT_EQ(bus_.importCompleteCount(), 0);
  // No import ever succeeded in this sandbox, so no date is stored at all.
  EXPECT_FALSE(lastImportDate(sandbox_));
}

// Quotes and a backslash in the temporary directory must not change the sqlite3 command.
TEST_F(DrovanImport, QuotesInTheTemporaryDirectory) {
  // XDG_RUNTIME_DIR gets a name with a single quote, double quotes and a backslash.
  sandbox_.usePrivateDirectory("it's \"tmp\" \\ here");
  sandbox_.setLogExport(readFile(fixturePath("export.ndjson")));
  const DrovanOutput output = sandbox_.run({});
  EXPECT_EQ(output.status, 0) << output.err;
  // 3/3 shows that the sqlite3 snapshot still reached the service database through the quoted
  // path.
  EXPECT_THAT(output.out, ContainsRegex("Metrics: 3/3"));
  EXPECT_TRUE(sandbox_.runFolders().empty());
}

TEST(DrovanWithoutBus, ImportsAndPostsNothing) {
  DrovanSandbox sandbox;
  std::filesystem::create_directories(sandbox.base() / "runtime");
  // Nothing listens at this socket path, so no bus is reachable.
  sandbox.setEnvironment("DBUS_SESSION_BUS_ADDRESS",
                         "unix:path=" + (sandbox.base() / "no-bus").string());
  sandbox.setEnvironment("XDG_RUNTIME_DIR", (sandbox.base() / "runtime").string());
  // A plain fixture test without the export copy, so the export is named by its full path.
  const DrovanOutput output = sandbox.run({"-i", fixturePath("export.ndjson").string()});
  EXPECT_EQ(output.status, 0);
  // The unreachable bus adds nothing to standard error and does not change the exit status.
  EXPECT_EQ(output.err, "");
  EXPECT_THAT(output.out, ContainsRegex(kExportTotals));
}

// The run's own log lines, read in this process through the capturing sink.
TEST(DrovanLogLines, StartedThenCompletedOrFailed) {
  DrovanSandbox sandbox;
  ::setenv("XDG_DATA_HOME", (sandbox.base() / "data").c_str(), 1);
  auto sink = std::make_shared<CapturingLogSink>();
  Log::setSink(sink);
  const std::string garbage = (sandbox.base() / "garbage.json").string();
  writeFile(garbage, "not an export");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(runDrovan({"drovan", "-i", fixturePath("export.ndjson").string()}, out, err), 0);
  // The second run imports only the garbage file, hence "Logs: 0/0" in its failure line.
  EXPECT_EQ(runDrovan({"drovan", "-i", garbage}, out, err), 1);
  Log::setSink(nullptr);
  ::unsetenv("XDG_DATA_HOME");

  std::vector<LogRecord> lines;
  for (const auto& record : sink->records()) {
    // Records of other categories are ignored.
    if (record.category == "Import") lines.push_back(record);
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].message, "Data import started");
  EXPECT_THAT(lines[1].message,
              MatchesRegex("Data import completed: Import complete in .*s — Logs: 2/4, .*"));
  EXPECT_EQ(lines[2].message, "Data import started");
  EXPECT_THAT(
      lines[3].message,
      MatchesRegex("Data import failed with 1 errors: Import complete in .*s — Logs: 0/0, .*"));
  EXPECT_EQ(lines[0].level, LogLevel::notice);
  EXPECT_EQ(lines[1].level, LogLevel::notice);
  EXPECT_EQ(lines[3].level, LogLevel::error);
}

}  // namespace
}  // namespace tarnwell::testing
