/*
 * Exercises importMetricsFile, which copies the rows of a snapshot database's ZMETRIC table into
 * the metrics database behind a ConnectionPool. Each test builds a snapshot with makeSnapshot and
 * row, then imports it through the fixture under a window: MetricsImportWindow::all, or recent
 * with an optional clock. It then checks the returned counts, the stored columns read back by
 * stored, and the log lines caught by the capturing sink. SetUp migrates a fresh metrics database
 * and installs the sink, and TearDown removes it. failure turns the two error types the import
 * throws into strings that can be compared.
 */
#include "data/import/metrics_import.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "data/import/import_result.h"
#include "data/store/database_manager.h"
#include "data/store/reference_time.h"
#include "data/store/schema.h"
#include "platform/log.h"
#include "platform/string_format.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

using namespace testing;

// Gives the present moment on the reference-seconds scale that the recent-window tests use for
// ZCREATIONDATE, so those tests can place rows a given number of days before now.
double now() { return toReferenceSeconds(std::chrono::system_clock::now()); }

// A snapshot whose ZMETRIC has every known column but `without`, plus one the copy ignores.
void makeSnapshot(const std::filesystem::path& path, const std::vector<std::string>& rows,
                  const std::string& without = "", const std::string& table = "ZMETRIC") {
  // OPEN_CREATE reuses an existing file, and CREATE TABLE would then fail on the table already
  // there. Tests that rebuild the snapshot therefore remove the file first.
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // Starting the list with a column means every later column can be appended as ", name" without
  // special-casing the first one.
  std::string columns = "ZEXTRA INTEGER";
  const auto& known = schema::metricColumns();
  // Backwards, so the copy cannot rely on the column order.
  for (const std::string& column : std::vector<std::string>(known.rbegin(), known.rend())) {
    // A name given in `without` leaves that column out of the snapshot. For example,
    // "ZCREATIONDATE" drops the date column, which the bad-sources test relies on to make a
    // recent-window read fail.
    if (column != without) columns += ", " + column;
  }
  // The table name is spliced in as given, so passing "zmetric" creates a lowercase table, which
  // the import must refuse.
  db.exec("CREATE TABLE " + table + " (" + columns + ")");
  const std::string insert = "INSERT INTO " + table + " ";
  // All inserts run in one transaction. Without it, each of the 20,000 rows in the
  // failing-database test would commit on its own.
  db.exec("BEGIN");
  for (const std::string& row : rows) db.exec(insert + row);
  db.exec("COMMIT");
}

// "(Z_PK, ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT) VALUES (...)"
std::string row(const std::string& pk, double created, int64_t bytes = 100) {
  // pk is spliced in as SQL text, so a caller can pass a quoted string such as 'bad0' as the key.
  // ZBYTESIMPORTEDBYXPC is always 7 and ZEXTRA always 99. The date keeps three decimals, so 1000
  // is written as 1000.000.
  return strformat(
      "(Z_PK, ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT, ZBYTESIMPORTEDBYXPC, ZEXTRA) "
      "VALUES (%s, %.3f, %lld, 7, 99)",
      pk.c_str(), created, static_cast<long long>(bytes));
}

class MetricsImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates metrics.db inside the test's temporary directory. The migration must run before any
    // test writes to or reads from ZMETRIC there.
    pool_ = std::make_unique<ConnectionPool>(dir_ / "metrics.db",
                                             ConnectionPool::Access::readWriteCreate);
    DatabaseManager::migrateMetricsDatabase(*pool_);
    // Tests index the captured messages by position, so every line logged from here on counts
    // toward those positions.
    Log::setSink(sink_);
  }
  // Detaches the sink so that log lines from later code do not land in this fixture's sink.
  void TearDown() override { Log::setSink(nullptr); }

  // Always imports snapshot.db from the temporary directory, which each test builds first (except
  // the missing-file case).
  MetricsImportResult import(const MetricsImportWindow& window) {
    return importMetricsFile(dir_ / "snapshot.db", window, *pool_);
  }

  // Returns each row as strings ordered by Z_PK, so comparisons do not depend on insertion order.
  // `columns` is raw SQL, so an expression such as COUNT(*) works too.
  std::vector<std::vector<std::string>> stored(const std::string& columns) {
    return pool_->read([&](SQLite::Database& db) {
      std::vector<std::vector<std::string>> rows;
      SQLite::Statement query(db, "SELECT " + columns + " FROM ZMETRIC ORDER BY Z_PK");
      while (query.executeStep()) {
        std::vector<std::string> values;
        values.reserve(query.getColumnCount());
        for (int i = 0; i < query.getColumnCount(); ++i) {
          // Writes NULL as the literal "NULL", so a missing value stays distinct from empty text.
          values.push_back(query.getColumn(i).isNull() ? "NULL" : query.getColumn(i).getString());
        }
        rows.push_back(values);
      }
      return rows;
    });
  }

  // Returns "no failure" when the import returns normally. Other exception types propagate and
  // fail the test. The "write: " prefix lets expected strings tell a MetricsWriteError from an
  // ImportError.
  std::string failure(const MetricsImportWindow& window) {
    try {
      (void)import(window);
    } catch (const ImportError& error) {
      return error.what();
    } catch (const MetricsWriteError& error) {
      return std::string("write: ") + error.what();
    }
    return "no failure";
  }

  // Declared before pool_, so it is destroyed after pool_, and the database is closed before its
  // directory goes.
  TempDir dir_;
  std::unique_ptr<ConnectionPool> pool_;
  std::shared_ptr<CapturingLogSink> sink_ = std::make_shared<CapturingLogSink>();
};

// The snapshot lacks ZBYTESIMPORTEDBYHTTP, and key 2 is already stored. Result: processed 3 =
// added 2 + skipped 1.
TEST_F(MetricsImportTest, CopiesEveryRowByColumnNameAndSkipsStoredKeys) {
  makeSnapshot(dir_ / "snapshot.db", {row("1", 1000, 11), row("2", 3000, 22), row("3", 2000, 33)},
               "ZBYTESIMPORTEDBYHTTP");
  // The pre-stored row 2 must survive unchanged, showing that a stored key is skipped rather than
  // overwritten by the snapshot's 3000 and 22.
  pool_->write([](SQLite::Database& db) {
    db.exec("INSERT INTO ZMETRIC (Z_PK, ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT) VALUES (2, 5, 5)");
  });
  const MetricsImportResult result = import(MetricsImportWindow::all());
  EXPECT_EQ(result.added, 2);
  EXPECT_EQ(result.skipped, 1);
  EXPECT_EQ(result.processed, 3);
  EXPECT_EQ(result.tableNames, std::vector<std::string>{"ZMETRIC"});
  const auto rows = stored(
      "Z_PK, ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT, ZBYTESIMPORTEDBYXPC, "
      "ZBYTESIMPORTEDBYHTTP");
  // Row 2 keeps its stored 5 and 5 with NULL for XPC. The column missing from the snapshot stays
  // NULL in every row.
  const std::vector<std::vector<std::string>> expected = {{"1", "1000", "11", "7", "NULL"},
                                                          {"2", "5", "5", "NULL", "NULL"},
                                                          {"3", "2000", "33", "7", "NULL"}};
  EXPECT_EQ(rows, expected);
  const auto messages = sink_->messages("DataImporter");
  ASSERT_EQ(messages.size(), 2u);
  // rfind at position 0 tests for a prefix only. The text after " (" is not checked.
  EXPECT_EQ(
      messages[0].rfind("Reading metrics database: " + (dir_ / "snapshot.db").string() + " (", 0),
      0u);
  EXPECT_EQ(messages[1], "Read 3 metrics records from source");
}

// With nothing stored yet, the recent window starts 90 days before now. The row 91 days old is
// left out and is not counted in processed, so processed is 2, not 3.
TEST_F(MetricsImportTest, FirstRecentImportTakesNinetyDays) {
  const double t = now();
  makeSnapshot(dir_ / "snapshot.db",
               {row("1", t - 91 * 86400.0), row("2", t - 89 * 86400.0), row("3", t - 60)});
  const MetricsImportResult result = import(MetricsImportWindow::recent());
  EXPECT_EQ(result.processed, 2);
  EXPECT_EQ(result.added, 2);
  EXPECT_EQ(stored("Z_PK"), (std::vector<std::vector<std::string>>{{"2"}, {"3"}}));
  EXPECT_EQ(sink_->messages()[1], "First metrics import — using 90-day window");
}

// The clock is fixed at 800000000, so the cut-off is 800000000 - 7776000 = 792224000. The row
// exactly at the cut-off is kept and the one a second earlier is dropped, so the bound is
// inclusive.
TEST_F(MetricsImportTest, NinetyDayCutOffReadsTheGivenClock) {
  const Instant clock = fromReferenceSeconds(800000000);
  const double cutOff = 800000000 - 90 * 86400.0;
  makeSnapshot(dir_ / "snapshot.db", {row("1", cutOff - 1), row("2", cutOff), row("3", 799999999)});
  const MetricsImportResult result = import(MetricsImportWindow::recent([clock] { return clock; }));
  EXPECT_EQ(stored("Z_PK"), (std::vector<std::vector<std::string>>{{"2"}, {"3"}}));
  EXPECT_EQ(result.processed, 2);
}

// The newest stored date is 10000, so the window starts 300 seconds earlier at 9700. Row 9 at 9699
// falls outside. Row 8 at 9700 is added, row 10 is already stored and skipped, and row 11 is
// added.
TEST_F(MetricsImportTest, LaterRecentImportsOverlapFiveMinutes) {
  pool_->write([](SQLite::Database& db) {
    db.exec("INSERT INTO ZMETRIC (Z_PK, ZCREATIONDATE) VALUES (10, 10000)");
  });
  makeSnapshot(dir_ / "snapshot.db",
               {row("9", 9699), row("8", 9700), row("10", 10000), row("11", 10600)});
  const MetricsImportResult result = import(MetricsImportWindow::recent());
  EXPECT_EQ(result.processed, 3);
  EXPECT_EQ(result.added, 2);
  EXPECT_EQ(result.skipped, 1);
  // Both times are printed with six decimals.
  EXPECT_EQ(sink_->messages()[1],
            "Incremental metrics import from 9700.000000 (last=10000.000000)");
}

// Seven rows with a text key like 'bad0' fail their insert. Such rows count toward processed (9)
// but neither added nor skipped. Only the first five failures get their own error line, and the
// total of 7 is logged last.
TEST_F(MetricsImportTest, RowErrorsAreCountedAndTheFirstFiveLogged) {
  std::vector<std::string> rows = {row("1", 1), row("2", 2)};
  for (int i = 0; i < 7; ++i) rows.push_back(row(strformat("'bad%d'", i), 10 + i));
  makeSnapshot(dir_ / "snapshot.db", rows);
  const MetricsImportResult result = import(MetricsImportWindow::all());
  EXPECT_EQ(result.added, 2);
  EXPECT_EQ(result.skipped, 0);
  EXPECT_EQ(result.processed, 9);
  int rowLines = 0;
  for (const LogRecord& record : sink_->records()) {
    if (record.message.rfind("Failed to insert metric row: ", 0) == 0) {
      ++rowLines;
      EXPECT_EQ(record.level, LogLevel::error);
    }
  }
  EXPECT_EQ(rowLines, 5);
  EXPECT_EQ(sink_->records().back().message,
            "Total metric row errors in " + (dir_ / "snapshot.db").string() + ": 7");
  EXPECT_EQ(sink_->records().back().level, LogLevel::error);
}

// Four bad sources are tried in turn against the same path, each expected to fail with its own
// message.
TEST_F(MetricsImportTest, BadSourcesFailWithTheirDescription) {
  EXPECT_EQ(failure(MetricsImportWindow::all()),
            "File not found: " + (dir_ / "snapshot.db").string());

  // SQLite itself would resolve zmetric for ZMETRIC, yet the import refuses the lowercase table
  // with an invalid-format error.
  makeSnapshot(dir_ / "snapshot.db", {row("1", 1)}, "", "zmetric");
  EXPECT_EQ(failure(MetricsImportWindow::all()),
            "Invalid format: No ZMETRIC table — not an Apple Core Data metrics database");

  // Removed first because makeSnapshot would reopen the existing file instead of starting a new
  // one.
  std::filesystem::remove(dir_ / "snapshot.db");
  // A file that does not open as a database fails when read, and the error is reported as a parse
  // error carrying SQLite's message.
  writeFile(dir_ / "snapshot.db", std::string(5000, 'x') + "\nnot a database\n");
  EXPECT_EQ(failure(MetricsImportWindow::recent()),
            "Parse error: Failed to read source metrics: file is not a database");

  std::filesystem::remove(dir_ / "snapshot.db");
  // Without ZCREATIONDATE, the recent window cannot read the source. Only the prefix is compared,
  // and the rest is SQLite's message.
  makeSnapshot(dir_ / "snapshot.db", {"(Z_PK) VALUES (1)"}, "ZCREATIONDATE");
  EXPECT_EQ(failure(MetricsImportWindow::recent())
                .rfind("Parse error: Failed to read source metrics: ", 0),
            0u);
  // None of the four failures leaves any row behind.
  EXPECT_TRUE(stored("Z_PK").empty());
}

// A snapshot from outside runs nothing of its own in an import: its triggers, typed in any case,
// stay in the read-only source and never see the inserts into this system's database, whose
// figures are the source's own; a computed column or a schema past its bounds is refused by name
// before anything is read.
TEST_F(MetricsImportTest, ASnapshotRunsNothingOfItsOwn) {
  // Creates a trigger that would multiply the bytes a million times on each insert. It then
  // rewrites its schema type as uppercase TRIGGER directly in sqlite_schema.
  const std::string armed =
      "CREATE TRIGGER armed AFTER INSERT ON ZMETRIC BEGIN UPDATE ZMETRIC SET "
      "ZBYTESFROMCACHETOCLIENT = ZBYTESFROMCACHETOCLIENT * 1000000; END; PRAGMA writable_schema "
      "= ON; UPDATE sqlite_schema SET type = 'TRIGGER' WHERE name = 'armed'";
  // Writes a schema entry directly whose CHECK holds 100001 terms, which is far more than 100000
  // bytes of SQL text.
  std::string check =
      "PRAGMA writable_schema = ON; INSERT INTO sqlite_schema VALUES ('table', "
      "'h', 'h', 0, 'CREATE TABLE h (x CHECK (x IN (0";
  for (int i = 0; i < 100'000; ++i) check += ",0";
  check += ")))')";
  const struct {
    const char* label;
    std::string sql;
    // A null failure marks the case whose rows must be copied; every other case must fail with
    // this exact message and store nothing.
    const char* failure;  // or nothing when the rows are copied
  } cases[] = {
      {"a computed column", "ALTER TABLE ZMETRIC ADD COLUMN ZHEX AS (hex(zeroblob(300000000)))",
       "Invalid format: ZMETRIC has a computed column: ZHEX"},
      {"a CHECK of 100000 terms", check,
       "Invalid format: an entry of the metrics snapshot's schema holds more than 100000 bytes "
       "of SQL: h"},
      {"a trigger typed TRIGGER", armed, nullptr},  // last: it stores rows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a fresh two-row snapshot.
    std::filesystem::remove(dir_ / "snapshot.db");
    makeSnapshot(dir_ / "snapshot.db", {row("1", 1000, 11), row("2", 2000, 22)});
    {
      // The inner scope closes this writer before the import opens the file.
      SQLite::Database db((dir_ / "snapshot.db").string(), SQLite::OPEN_READWRITE);
      db.exec(c.sql);
    }
    if (c.failure) {
      EXPECT_EQ(failure(MetricsImportWindow::all()), c.failure);
      EXPECT_TRUE(stored("Z_PK").empty());
      continue;
    }
    EXPECT_EQ(import(MetricsImportWindow::all()).added, 2);
    EXPECT_EQ(stored("Z_PK, ZBYTESFROMCACHETOCLIENT"),
              (std::vector<std::vector<std::string>>{{"1", "11"}, {"2", "22"}}));
    // Reopened read-only just to check that the source's totals still read 11 + 22 = 33, so the
    // trigger never fired there.
    SQLite::Database source((dir_ / "snapshot.db").string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(source.execAndGet("SELECT total(ZBYTESFROMCACHETOCLIENT) FROM ZMETRIC").getInt(), 33)
        << "the source was written";
  }
}

// A busy database (another writer past the busy timeout) or a full one ends the copy at its first
// failing statement: SQLite's own words, no row counted as a row error, nothing stored, and the
// next import, with room again, stores every row exactly once.
TEST_F(MetricsImportTest, AFailingDatabaseStopsTheCopyAndStoresNothing) {
  // The row count is large enough that the limited pages run out partway through the copy.
  constexpr int kRows = 20000;
  std::optional<SQLite::Database> blocker;
  // Given room, this caps the database at its current page count plus that many pages. Given
  // nullopt, it resets the cap to the fixed value written here.
  const auto limitPages = [&](std::optional<int64_t> room) {
    pool_->writeWithoutTransaction([&](SQLite::Database& db) {
      const int64_t pages = db.execAndGet("PRAGMA page_count").getInt64();
      db.exec("PRAGMA max_page_count = " + std::to_string(room ? pages + *room : 1073741823));
    });
  };
  std::vector<std::string> rows;
  for (int i = 1; i <= kRows; ++i) rows.push_back(row(std::to_string(i), i));
  makeSnapshot(dir_ / "snapshot.db", rows);
  const struct {
    const char* name;
    std::function<void()> hold;
    std::function<void()> release;
    const char* failure;
  } cases[] = {
      {"locked",
       [&] {
         // A second connection holding BEGIN IMMEDIATE keeps the write lock, so the import's
         // writes wait past the busy timeout and fail. Resetting the optional closes the
         // connection and releases the lock.
         blocker.emplace((dir_ / "metrics.db").string(), SQLite::OPEN_READWRITE);
         blocker->exec("BEGIN IMMEDIATE");
       },
       [&] { blocker.reset(); }, "write: Metrics batch write failed: database is locked"},
      // Room for a few hundred rows of the 20,000.
      {"full", [&] { limitPages(20); }, [&] { limitPages(std::nullopt); },
       "write: Metrics batch write failed: database or disk is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so the row-error check below sees only this case's lines.
    sink_->clear();
    c.hold();
    EXPECT_EQ(failure(MetricsImportWindow::all()), c.failure);
    // The hold is released before the checks, so stored, the integrity check and the re-import can
    // all run.
    c.release();
    for (const LogRecord& record : sink_->records()) {
      // No line may mention "metric row", because the database failure must not be reported as
      // per-row errors.
      EXPECT_EQ(record.message.find("metric row"), std::string::npos) << record.message;
    }
    EXPECT_TRUE(stored("Z_PK").empty());
    EXPECT_EQ(pool_->read([](SQLite::Database& db) {
      return db.execAndGet("PRAGMA integrity_check").getString();
    }),
              "ok");
    // The re-import must add all 20,000 rows, and the count below shows each stored exactly once.
    const MetricsImportResult again = import(MetricsImportWindow::all());
    EXPECT_EQ(again.added, kRows);
    EXPECT_EQ(stored("COUNT(*)"), (std::vector<std::vector<std::string>>{{"20000"}}));
    // Freed pages would give the next case room past its limit.
    pool_->writeWithoutTransaction(
        [](SQLite::Database& db) { db.exec("DELETE FROM ZMETRIC; VACUUM"); });
  }
}

}  // namespace
}  // namespace tarnwell
