/*
 * Runs DataImporter against a DatabaseManager in a temporary folder and checks three things: the
 * ImportResult counts, the rows written to the logs and metrics databases, and the lines logged
 * under the DataImporter category through a capturing sink. Log inputs are files built with the
 * export_lines helpers. Metrics inputs are SQLite snapshots holding a ZMETRIC table made by
 * makeSnapshot. The tests pin that a bad file fails alone, that logs are imported before metrics,
 * and that each successful file leaves one database_updates row.
 */
#include "data/import/data_importer.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <regex>

#include "data/store/database_manager.h"
#include "platform/log.h"
#include "tests/data/support/export_lines.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

using namespace testing;
using Rows = std::vector<std::vector<std::string>>;

// Reads through the pool and renders every column as text, with SQL NULL as the string NULL, so
// whole result sets compare as plain tables of strings.
Rows query(ConnectionPool& pool, const std::string& sql) {
  return pool.read([&](SQLite::Database& db) {
    Rows rows;
    SQLite::Statement statement(db, sql);
    while (statement.executeStep()) {
      std::vector<std::string> values;
      for (int i = 0; i < statement.getColumnCount(); ++i) {
        const auto column = statement.getColumn(i);
        values.push_back(column.isNull() ? "NULL" : column.getString());
      }
      rows.push_back(values);
    }
    return rows;
  });
}

// Creates the table only if it is absent, so a second call on the same file appends rows. Primary
// keys run from firstPk, and each creation time is pk times 3600.
void makeSnapshot(const std::filesystem::path& path, int firstPk, int rows) {
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(
      "CREATE TABLE IF NOT EXISTS ZMETRIC (Z_PK INTEGER, ZCREATIONDATE TIMESTAMP, "
      "ZBYTESFROMCACHETOCLIENT INTEGER)");
  for (int pk = firstPk; pk < firstPk + rows; ++pk) {
    db.exec("INSERT INTO ZMETRIC VALUES (" + std::to_string(pk) + ", " + std::to_string(pk * 3600) +
            ", 1000)");
  }
}

class DataImporterTest : public ::testing::Test {
 protected:
  // The sink is installed before each test and removed after it, so the captured lines cover only
  // that test.
  void SetUp() override { Log::setSink(sink_); }
  void TearDown() override { Log::setSink(nullptr); }

  std::vector<std::string> lines() { return sink_->messages("DataImporter"); }

  // Members are constructed in declaration order. The folder exists before the manager opens its
  // databases there, and the importer is built on the finished manager.
  TempDir dir_;
  std::shared_ptr<CapturingLogSink> sink_ = std::make_shared<CapturingLogSink>();
  DatabaseManager manager_{dir_.path(), std::nullopt};
  DataImporter importer_{manager_};
};

TEST_F(DataImporterTest, NewImporterHasBatchSizeAndNoTarget) {
  EXPECT_EQ(importer_.batchSize(), 5000);
  EXPECT_EQ(importer_.targetLogsPool(), nullptr);
}

TEST_F(DataImporterTest, EmptyRunStillLogsTheSummary) {
  const ImportResult result = importer_.runImport({}, {}, MetricsImportWindow::recent());
  EXPECT_EQ(result.logsImported + result.logsProcessed + result.metricsImported +
                result.metricsProcessed + result.duplicatesSkipped + result.errors,
            0);
  EXPECT_FALSE(result.logDateRangeStart);
  EXPECT_FALSE(result.logDateRangeEnd);
  EXPECT_GE(result.duration, 0);
  for (const LogRecord& record : sink_->records()) {
    EXPECT_EQ(record.category, "DataImporter");
    EXPECT_EQ(record.level, LogLevel::info) << record.message;
  }
  const auto logged = lines();
  // An import with no inputs still logs the start line plus a nine-line summary, all at info
  // level.
  ASSERT_EQ(logged.size(), 10u);
  EXPECT_EQ(logged[0], "Starting import: 0 log file(s), 0 metrics file(s)");
  EXPECT_EQ(logged[1], "========== Import Summary ==========");
  // Duration varies between runs, so only its two-decimal seconds format is checked.
  EXPECT_TRUE(std::regex_match(logged[2], std::regex(R"(Duration: \d+\.\d\ds)"))) << logged[2];
  const std::vector<std::string> rest(logged.begin() + 3, logged.end());
  EXPECT_EQ(rest, (std::vector<std::string>{
                      "Logs: 0 added / 0 processed", "Metrics: 0 added / 0 processed",
                      "Duplicates skipped: 0", "DB totals — logs: 0, devices: 0, IPs: 0",
                      "Total import runs recorded: 0", "DB totals — metrics: 0",
                      "===================================="}));
}

// The missing path comes first. Its failure is counted and logged, yet the log file after it and
// the snapshot still import.
TEST_F(DataImporterTest, FailingFileIsCountedAndTheOthersStillImport) {
  const auto missing = dir_ / "missing.ndjson";
  const auto logs = dir_ / "log.ndjson";
  const auto metrics = dir_ / "snapshot.db";
  writeFile(logs, receivedLine("A") +
                      responseLine("A", 200, 700, "2024-01-15 18:30:45.000000+0000") +
                      responseLine("B", 206, 300, "2024-01-15 18:00:00.250000+0000"));
  makeSnapshot(metrics, 1, 3);
  // Metrics first in the caller's mind; logs are imported first all the same.
  const ImportResult result =
      importer_.runImport({missing, logs}, {metrics}, MetricsImportWindow::all());
  EXPECT_EQ(result.errors, 1);
  // Three input lines yield two stored entries.
  EXPECT_EQ(result.logsImported, 2);
  EXPECT_EQ(result.logsProcessed, 3);
  EXPECT_EQ(result.metricsImported, 3);
  EXPECT_EQ(result.metricsProcessed, 3);
  // The range runs from the earlier response to the later one, whatever their order in the file.
  // The two values differ by 1844.75 seconds, the gap between 18:00:00.25 and 18:30:45.
  EXPECT_DOUBLE_EQ(*result.logDateRangeStart, 727034400.25);
  EXPECT_DOUBLE_EQ(*result.logDateRangeEnd, 727036245);

  const auto logged = lines();
  const auto at = [&](const std::string& text) {
    // Gives the index of an exact line, or the line count when the line is absent, so the ordering
    // checks below also fail on a missing line.
    return std::find(logged.begin(), logged.end(), text) - logged.begin();
  };
  const std::string failure =
      "Log import FAILED: " + missing.string() + " — File not found: " + missing.string();
  EXPECT_EQ(result.failures, std::vector<std::string>{failure});
  const auto failed = at(failure);
  const auto logOk = at("Log import OK: " + logs.string() + " — 2 added, 0 duplicates");
  const auto metricsOk = at("Metrics import OK: " + metrics.string() + " — 3 added, 0 duplicates");
  // Confirms the metrics line exists. The chain of comparisons then fixes the order: failure, log
  // success, metrics success, then the summary's error count.
  ASSERT_LT(metricsOk, static_cast<long>(logged.size()));
  EXPECT_LT(failed, logOk);
  EXPECT_LT(logOk, metricsOk);
  EXPECT_LT(metricsOk, at("Errors: 1"));

  const Rows logRows = query(manager_.logsPool(),
                             "SELECT source_file, records_processed, records_added, "
                             "duplicates_skipped, date_range_start, date_range_end, notes, "
                             "update_timestamp FROM database_updates");
  ASSERT_EQ(logRows.size(), 1u);
  // The last column, update_timestamp, changes per run, so it is dropped here and matched by
  // format below.
  EXPECT_EQ(std::vector<std::string>(logRows[0].begin(), logRows[0].end() - 1),
            (std::vector<std::string>{logs.string(), "3", "2", "0", "727034400.25", "727036245.0",
                                      "Import: 2 new, 0 duplicates"}));
  EXPECT_TRUE(std::regex_match(logRows[0].back(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << logRows[0].back();
  EXPECT_EQ(query(manager_.metricsPool(),
                  "SELECT source_file, records_processed, records_added, duplicates_skipped, "
                  "table_name, notes FROM database_updates"),
            (Rows{{metrics.string(), "3", "3", "0", "ZMETRIC", "Metrics: 3 new, 0 duplicates"}}));
}

TEST_F(DataImporterTest, RepeatedFilesRecordDuplicatesInTheirNotes) {
  const auto logs = dir_ / "log.ndjson";
  const auto metrics = dir_ / "snapshot.db";
  writeFile(logs, responseLine("A", 200, 7, "unreadable") + cacheHitLine("B", 9));
  makeSnapshot(metrics, 1, 3);
  importer_.runImport({logs}, {metrics}, MetricsImportWindow::all());
  // The second run reuses the log file and adds keys 4 to 15 to the snapshot. The two log lines
  // and the first three metrics rows are duplicates, and 12 rows are new.
  makeSnapshot(metrics, 4, 12);
  const ImportResult second = importer_.runImport({logs}, {metrics}, MetricsImportWindow::all());
  EXPECT_EQ(second.duplicatesSkipped, 2 + 3);
  // With nothing added, the note changes wording, yet the latest bookkeeping row still has both
  // ends of its date range set.
  EXPECT_EQ(query(manager_.logsPool(),
                  "SELECT records_added, notes, date_range_start, date_range_end FROM "
                  "database_updates ORDER BY id DESC LIMIT 1"),
            (Rows{{"0", "Import: no new records (2 duplicates)", "727036245.0", "727036245.0"}}));
  EXPECT_EQ(
      query(manager_.metricsPool(), "SELECT notes FROM database_updates ORDER BY id DESC LIMIT 1"),
      (Rows{{"Metrics: 12 new, 3 duplicates"}}));
}

TEST_F(DataImporterTest, FileWithoutReadableTimesHasNoRange) {
  const auto logs = dir_ / "log.ndjson";
  // The only line has an unreadable time, so the run has no range and its bookkeeping row stores
  // NULL at both ends.
  writeFile(logs, responseLine("A", 200, 7, "unreadable"));
  const ImportResult result = importer_.runImport({logs}, {}, MetricsImportWindow::recent());
  EXPECT_FALSE(result.logDateRangeStart);
  EXPECT_EQ(
      query(manager_.logsPool(), "SELECT date_range_start, date_range_end FROM database_updates"),
      (Rows{{"NULL", "NULL"}}));
}

TEST_F(DataImporterTest, BadInputFailsOnlyItsOwnFileAndLeavesNoRows) {
  const auto good = dir_ / "good.ndjson";
  writeFile(good, responseLine("G", 200, 5));
  const auto longLine = dir_ / "long-line.ndjson";
  // A first line of over 50 MiB comes before a normal response line, and the file still yields
  // entry L.
  writeFile(longLine, "{\"eventMessage\":\"Received " + std::string(50 << 20, 'y') + "\"}\n" +
                          responseLine("L", 200, 5));
  std::string binary(1 << 16, '\0');
  // Fills 64 KiB with non-text bytes so the .json file cannot be parsed.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 131 + 7);
  const auto binaryFile = dir_ / "binary.json";
  writeFile(binaryFile, "\x89PNG" + binary);
  const auto cutArray = dir_ / "cut.json";
  const std::string entry = responseLine("C", 200, 5);
  // A JSON array cut off in mid-value after one valid entry.
  writeFile(cutArray, "[" + entry + ",{\"eventMessage\":{\"nested\":\"x\"}, \"timestamp\": \"20");
  const auto badUtf8 = dir_ / "utf8.json";
  // An invalid UTF-8 byte pair inside the second array entry.
  writeFile(badUtf8, "[" + entry + ",{\"eventMessage\":\"\xc3\x28 response code = 200\"}]");
  const auto textDb = dir_ / "text.db";
  writeFile(textDb, "this is a text file, not a database\n");
  const auto noTable = dir_ / "empty.db";
  {
    SQLite::Database db(noTable.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE other (x)");
  }
  const auto goodDb = dir_ / "good.db";
  makeSnapshot(goodDb, 1, 2);

  // Errors total 7. Four of the six log paths fail, counting the directory, and three of the four
  // metrics paths fail, counting the missing one. The valid entry C before each broken array is
  // not kept, since only G and L are stored.
  const ImportResult result = importer_.runImport(
      {binaryFile, cutArray, good, badUtf8, dir_.path(), longLine},
      {textDb, noTable, dir_ / "nowhere.db", goodDb}, MetricsImportWindow::all());
  EXPECT_EQ(result.errors, 7);
  EXPECT_EQ(result.logsImported, 2);
  EXPECT_EQ(result.metricsImported, 2);
  EXPECT_EQ(query(manager_.logsPool(), "SELECT request_id FROM log_entries ORDER BY id"),
            (Rows{{"G"}, {"L"}}));
  EXPECT_EQ(query(manager_.logsPool(), "SELECT source_file FROM database_updates ORDER BY id"),
            (Rows{{good.string()}, {longLine.string()}}));
  EXPECT_EQ(query(manager_.metricsPool(), "SELECT source_file FROM database_updates"),
            (Rows{{goodDb.string()}}));
  int failures = 0;
  // Each failure line is logged at error level, one per failed path.
  for (const LogRecord& record : sink_->records()) {
    if (record.message.find(" import FAILED: ") == std::string::npos) continue;
    ++failures;
    EXPECT_EQ(record.level, LogLevel::error);
  }
  EXPECT_EQ(failures, 7);
  const auto logged = lines();
  const auto has = [&](const std::string& text) {
    return std::find(logged.begin(), logged.end(), text) != logged.end();
  };
  EXPECT_TRUE(has("Metrics import FAILED: " + noTable.string() +
                  " — Invalid format: No ZMETRIC table — not an Apple Core Data metrics database"));
  EXPECT_TRUE(has("Metrics import FAILED: " + textDb.string() +
                  " — Parse error: Failed to read source metrics: file is not a database"));
  EXPECT_TRUE(has("Log import FAILED: " + dir_.path().string() + " — Cannot read " +
                  dir_.path().string() + ": Is a directory"));
}

TEST_F(DataImporterTest, ImportLogsIntoATargetWritesOnlyThere) {
  const auto logs = dir_ / "log.ndjson";
  writeFile(logs, receivedLine("A") + responseLine("A", 200, 5));
  ConnectionPool target(dir_ / "dataset.db", ConnectionPool::Access::readWriteCreate);
  DatabaseManager::migrateLogsDatabase(target);
  // importLogs writes into the pool it is given and does not keep it. targetLogsPool stays null,
  // and the manager's logs and metrics databases stay empty.
  const ImportResult result = importer_.importLogs(logs, target);
  EXPECT_EQ(result.logsImported, 1);
  EXPECT_EQ(importer_.targetLogsPool(), nullptr);
  EXPECT_EQ(query(target, "SELECT client_ip FROM log_entries"), (Rows{{"10.0.0.5"}}));
  EXPECT_EQ(query(target, "SELECT COUNT(*) FROM database_updates"), (Rows{{"1"}}));
  for (const char* table : {"log_entries", "database_updates"}) {
    EXPECT_EQ(query(manager_.logsPool(), std::string("SELECT COUNT(*) FROM ") + table),
              (Rows{{"0"}}));
  }
  EXPECT_EQ(query(manager_.metricsPool(), "SELECT COUNT(*) FROM database_updates"), (Rows{{"0"}}));
  const auto logged = lines();
  // The summary's last lines report the target's totals and date range, not the manager's.
  EXPECT_EQ(logged[logged.size() - 4], "DB totals — logs: 1, devices: 1, IPs: 1");
  EXPECT_EQ(logged[logged.size() - 3],
            "Log date range: 2024-01-15T18:30:45Z to 2024-01-15T18:30:45Z");
  EXPECT_EQ(logged[logged.size() - 2], "Total import runs recorded: 1");
  EXPECT_EQ(logged.back(), "====================================");
}

TEST_F(DataImporterTest, FailedBookkeepingAndStatisticsAreLoggedNotFatal) {
  const auto logs = dir_ / "log.ndjson";
  writeFile(logs, responseLine("A", 200, 5));
  ConnectionPool target(dir_ / "dataset.db", ConnectionPool::Access::readWriteCreate);
  DatabaseManager::migrateLogsDatabase(target);
  // Dropping the bookkeeping table makes both the metadata write and the statistics query fail.
  // Each failure is logged, and the entry import still counts with no error.
  target.write([](SQLite::Database& db) { db.exec("DROP TABLE database_updates"); });
  const ImportResult result = importer_.importLogs(logs, target);
  EXPECT_EQ(result.errors, 0);
  EXPECT_EQ(result.logsImported, 1);
  const auto logged = lines();
  const auto at = [&](const std::string& text) {
    return std::find(logged.begin(), logged.end(), text) - logged.begin();
  };
  const auto failedRecord =
      at("Failed to record log import metadata: no such table: database_updates");
  EXPECT_LT(failedRecord, at("Log import OK: " + logs.string() + " — 1 added, 0 duplicates"));
  EXPECT_LT(at("Could not query database statistics: no such table: database_updates"),
            static_cast<long>(logged.size()));
  EXPECT_EQ(logged.back(), "====================================");
}

}  // namespace
}  // namespace tarnwell
