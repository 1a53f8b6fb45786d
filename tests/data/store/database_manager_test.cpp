#include "data/store/database_manager.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "data/store/busy_deadline.h"
#include "data/store/migrator.h"
#include "tests/data/support/database_fixture.h"
#include "tests/support/database_lock_holder.h"
#include "tests/support/file_modes.h"
#include "tests/support/scoped_env.h"

namespace tarnwell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::queryInt;
using testing::TempDir;

std::vector<std::string> appliedSteps(const std::filesystem::path& file) {
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  SQLite::Statement query(db, "SELECT identifier FROM schema_migrations ORDER BY rowid");
  std::vector<std::string> ids;
  while (query.executeStep()) ids.push_back(query.getColumn(0).getString());
  return ids;
}

void addMetricRow(const std::filesystem::path& metricsFile, int pk) {
  SQLite::Database db(metricsFile.string(), SQLite::OPEN_READWRITE);
  db.exec("INSERT INTO ZMETRIC (Z_PK, ZCREATIONDATE) VALUES (" + std::to_string(pk) + ", 1.0)");
}

TEST(DatabaseManager, FirstStartCreatesFolderFilesAndEveryStep) {
  TempDir dir;
  LogCapture log;
  const auto folder = dir / "Tarnwell";
  std::filesystem::create_directories(folder);
  DatabaseManager manager(folder, std::nullopt);

  EXPECT_THAT(appliedSteps(folder / "logs.db"),
              ElementsAre("v1_create_tables", "v2_create_views", "v3_create_database_updates",
                          "v4_create_config"));
  EXPECT_THAT(appliedSteps(folder / "metrics.db"),
              ElementsAre("v1_create_tables", "v2_create_database_updates"));
  EXPECT_EQ(queryInt(folder / "logs.db", "SELECT COUNT(*) FROM config"), 1);
  EXPECT_EQ(manager.getConfig("importInterval"), "60");
  EXPECT_EQ(queryInt(folder / "metrics.db", "SELECT COUNT(*) FROM pragma_table_info('ZMETRIC')"),
            40);
  EXPECT_THAT(log.sink().messages("Database"),
              ElementsAre("Logs database initialized at " + (folder / "logs.db").string(),
                          "Metrics database initialized at " + (folder / "metrics.db").string(),
                          "No bundled OTA lookup database found"));
}

TEST(DatabaseManager, MigratedFilesRunNoStepAgainAndKeepSettings) {
  TempDir dir;
  {
    DatabaseManager first(dir.path(), std::nullopt);
    first.setConfig("importInterval", "15");
  }
  DatabaseManager second(dir.path(), std::nullopt);
  EXPECT_EQ(second.getConfig("importInterval"), "15");
  EXPECT_EQ(appliedSteps(dir / "logs.db").size(), 4u);
}

TEST(DatabaseManager, RandomBytesInLogsDbAreReplacedWhileMetricsKeepRows) {
  TempDir dir;
  { DatabaseManager seed(dir.path(), std::nullopt); }
  addMetricRow(dir / "metrics.db", 7);
  std::filesystem::remove(dir / "logs.db-wal");
  std::filesystem::remove(dir / "logs.db-shm");
  std::string noise(8192, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
  testing::writeFile(dir / "logs.db", noise);

  LogCapture log;
  DatabaseManager manager(dir.path(), std::nullopt);
  const auto records = log.sink().records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().level, LogLevel::error);
  EXPECT_THAT(records.front().message, HasSubstr("Database at " + (dir / "logs.db").string() +
                                                 " is corrupt or incompatible: "));
  EXPECT_THAT(records.front().message, HasSubstr(" — deleting and recreating"));
  EXPECT_EQ(appliedSteps(dir / "logs.db").size(), 4u);
  EXPECT_EQ(queryInt(dir / "metrics.db", "SELECT COUNT(*) FROM ZMETRIC"), 1);
}

// A step that fails on what is in the file (never damage by itself) is checked against SQLite's
// integrity check: a sound file is kept, a damaged one recreated.
TEST(DatabaseManager, FailedStepOnADamagedFileIsRecreated) {
  TempDir dir;
  { DatabaseManager seed(dir.path(), std::nullopt); }
  int64_t indexPage = 0;
  {
    SQLite::Database db((dir / "logs.db").string(), SQLite::OPEN_READWRITE);
    // A config table of another shape than the step's makes the step fail.
    db.exec("DELETE FROM schema_migrations WHERE identifier = 'v4_create_config'");
    db.exec("ALTER TABLE config ADD COLUMN note TEXT");
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO log_entries (timestamp, request_id) SELECT i, 'r' || i FROM n");
    indexPage = db.execAndGet(
                      "SELECT rootpage FROM sqlite_master WHERE name = "
                      "'idx_log_entries_timestamp'")
                    .getInt64();
  }
  {
    // The index's root page overwritten, as a bad sector or a stray write would.
    std::fstream file(dir / "logs.db", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((indexPage - 1) * 4096 + 8);
    const std::string garbage(4000, '\x5a');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  LogCapture log;
  DatabaseManager manager(dir.path(), std::nullopt);
  const auto records = log.sink().records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().level, LogLevel::error);
  EXPECT_THAT(records.front().message,
              HasSubstr("is corrupt or incompatible: table config already exists; integrity "
                        "check: "));
  EXPECT_EQ(appliedSteps(dir / "logs.db").size(), 4u);
  EXPECT_EQ(queryInt(dir / "logs.db", "SELECT COUNT(*) FROM log_entries"), 0);
  EXPECT_EQ(manager.getConfig("importInterval"), "60");
}

TEST(DatabaseManager, DroppedConfigWithRecordedStepIsNotRecreated) {
  TempDir dir;
  { DatabaseManager seed(dir.path(), std::nullopt); }
  {
    SQLite::Database db((dir / "logs.db").string(), SQLite::OPEN_READWRITE);
    db.exec("DROP TABLE config");
  }
  LogCapture log;
  DatabaseManager manager(dir.path(), std::nullopt);
  EXPECT_EQ(manager.getConfig("importInterval"), std::nullopt);
  const auto records = log.sink().records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().level, LogLevel::error);
  EXPECT_THAT(records.back().message, HasSubstr("getConfig('importInterval') failed: "));
}

// The data folder and every database file are the user's alone under the usual umask, and what
// an earlier build left readable by others is closed at the next open.
TEST(DatabaseManager, DataIsTheUsersAloneWhateverTheUmask) {
  TempDir dir;
  testing::ScopedUmask umask(022);
  testing::ScopedEnv data("XDG_DATA_HOME", dir.path().c_str());
  const auto folder = DatabaseManager::applicationSupportURL();
  ASSERT_EQ(folder, dir / "Tarnwell");
  std::vector<std::filesystem::path> files;
  for (const char* name : {"logs.db", "metrics.db"}) {
    for (const char* suffix : {"", "-wal", "-shm"})
      files.push_back(folder / (name + std::string(suffix)));
  }
  const auto expectPrivate = [&] {
    EXPECT_EQ(testing::modeOf(folder), 0700);
    for (const auto& file : files) EXPECT_EQ(testing::modeOf(file), 0600) << file;
  };

  DatabaseManager first(folder, std::nullopt);  // open, so the -wal and -shm files are there
  expectPrivate();
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  for (const auto& file : files) std::filesystem::permissions(file, std::filesystem::perms(0644));
  DatabaseManager next(folder, std::nullopt);
  expectPrivate();
}

using DatabaseManagerDeathTest = ::testing::Test;

TEST_F(DatabaseManagerDeathTest, LockedLogsDbIsKeptAndTheProcessStopsWithoutAdvisingDeletion) {
  TempDir dir;
  {
    DatabaseManager seed(dir.path(), std::nullopt);
    seed.setConfig("importInterval", "30");
  }
  {
    // A step that still has to write: forget the last one.
    SQLite::Database db((dir / "logs.db").string(), SQLite::OPEN_READWRITE);
    db.exec("DELETE FROM schema_migrations WHERE identifier = 'v4_create_config'");
  }
  // The death test's child is another process, so this open write transaction locks it out.
  SQLite::Database holder((dir / "logs.db").string(), SQLite::OPEN_READWRITE);
  holder.exec("BEGIN IMMEDIATE");
  holder.exec("INSERT INTO config VALUES ('held', 'x')");

  // Deleting a database that another program is writing would lose its rows.
  const std::string expected =
      "Cannot open the databases: database is locked\\. Data folder: " + dir.path().string() +
      "\\.";
  EXPECT_EXIT(DatabaseManager(dir.path(), std::nullopt), ::testing::ExitedWithCode(1), expected);
  holder.exec("ROLLBACK");
  EXPECT_EQ(queryInt(dir / "logs.db", "SELECT COUNT(*) FROM config WHERE value = '30'"), 1);
}

// What another program or an earlier build left in a sound file makes a step fail: the process
// stops with SQLite's own words and every file keeps its rows.
TEST_F(DatabaseManagerDeathTest, AStepThatFailsOnASoundFileKeepsEveryRow) {
  const struct {
    const char* name;
    const char* change;
    const char* cause;
  } cases[] = {
      {"table already exists with another column",
       "DELETE FROM schema_migrations WHERE identifier = 'v4_create_config';"
       "ALTER TABLE config ADD COLUMN note TEXT",
       "table config already exists"},
      {"table already exists without its key",
       "DELETE FROM schema_migrations WHERE identifier = 'v4_create_config';"
       "ALTER TABLE config RENAME TO earlier;"
       "CREATE TABLE config (key TEXT, value TEXT);"
       "INSERT INTO config SELECT key, value FROM earlier; DROP TABLE earlier",
       "table config already exists"},
      {"constraint",
       "DELETE FROM schema_migrations WHERE identifier = 'v3_create_database_updates';"
       "CREATE TRIGGER refuse BEFORE INSERT ON schema_migrations "
       "BEGIN SELECT RAISE(ABORT, 'bookkeeping refused'); END",
       "bookkeeping refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    {
      DatabaseManager seed(dir.path(), std::nullopt);
      seed.setConfig("importInterval", "30");
      seed.logsPool().write([](SQLite::Database& db) {
        db.exec("INSERT INTO log_entries (timestamp, request_id) VALUES (1, 'a'), (2, 'b')");
      });
    }
    SQLite::Database((dir / "logs.db").string(), SQLite::OPEN_READWRITE).exec(c.change);

    EXPECT_EXIT(DatabaseManager(dir.path(), std::nullopt), ::testing::ExitedWithCode(1),
                std::string("Cannot open the databases: ") + c.cause +
                    "\\. Data folder: " + dir.path().string() + "\\.");
    EXPECT_EQ(queryInt(dir / "logs.db", "SELECT COUNT(*) FROM log_entries"), 2);
    EXPECT_EQ(queryInt(dir / "logs.db", "SELECT COUNT(*) FROM config WHERE value = '30'"), 1);
  }
}

TEST_F(DatabaseManagerDeathTest, UnreachableFilesAreNeverDeletedAndStopWithTheChosenStatus) {
  TempDir dir;
  { DatabaseManager seed(dir.path(), std::nullopt); }
  std::filesystem::remove(dir / "metrics.db");
  std::filesystem::remove(dir / "metrics.db-wal");
  std::filesystem::remove(dir / "metrics.db-shm");
  std::filesystem::create_directory(dir / "metrics.db");

  EXPECT_EXIT(
      {
        DatabaseManager::setStopExitStatus(3);
        DatabaseManager manager(dir.path(), std::nullopt);
      },
      ::testing::ExitedWithCode(3),
      "Cannot open the databases: unable to open database file\\. Data folder: " +
          dir.path().string() + "\\.");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "metrics.db"));
  EXPECT_EQ(appliedSteps(dir / "logs.db").size(), 4u);
}

// A data folder refused for what stands at its path says so first, and advises deleting nothing.
TEST_F(DatabaseManagerDeathTest, AnUnusableDataFolderIsRefusedByItsCause) {
  TempDir dir;
  testing::writeFile(dir / "file", "x");
  std::filesystem::create_directory(dir / "own-folder");
  std::filesystem::create_directory_symlink(dir / "own-folder", dir / "link");
  const struct {
    const char* name;
    std::filesystem::path folder;
    const char* cause;
  } cases[] = {
      {"not a folder", dir / "file", " is not a folder\\."},
      {"the user's link to a folder of the user's", dir / "link",
       " is a link; the data folder must be a folder of its own\\."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(DatabaseManager(c.folder, std::nullopt), ::testing::ExitedWithCode(1),
                "Cannot use the data folder: " + c.folder.string() + c.cause);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "own-folder"));
}

TEST_F(DatabaseManagerDeathTest, DamagedFileThatCannotBeDeletedAdvisesDeletion) {
  TempDir dir;
  { DatabaseManager seed(dir.path(), std::nullopt); }
  testing::writeFile(dir / "metrics.db", std::string(4096, 'x'));
  // A companion that remove() refuses: a folder that is not empty.
  testing::writeFile(dir / "metrics.db-shm" / "keep", "x");

  EXPECT_EXIT(
      DatabaseManager(dir.path(), std::nullopt), ::testing::ExitedWithCode(1),
      "Failed to initialize databases after recovery attempt: cannot delete .*\\. Delete the "
      "databases at " +
          dir.path().string() + " and relaunch the app\\.");
}

// A damaged file is deleted, but no new one can be written (no room to grow): the message tells
// of the recovery attempt and its cause, and does not advise deleting what is already gone.
TEST_F(DatabaseManagerDeathTest, ARecoveryThatCannotWriteTheNewFileSaysSo) {
  TempDir dir;
  { DatabaseManager seed(dir.path(), std::nullopt); }
  testing::writeFile(dir / "logs.db", std::string(4096, 'x'));

  const auto openWithoutRoomToGrow = [&] {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
    // Room for the message on standard error (a file in a death test), not for a database.
    const rlimit noGrowth{8192, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &noGrowth);
    DatabaseManager manager(dir.path(), std::nullopt);
  };
  EXPECT_EXIT(openWithoutRoomToGrow(), ::testing::ExitedWithCode(1),
              "Failed to initialize databases after recovery attempt: [^\n]*\\. Data folder: " +
                  dir.path().string() + "\\.");
  // The damaged bytes are gone: what is there now is the start of a new database, if anything.
  EXPECT_FALSE(std::filesystem::exists(dir / "logs.db") &&
               testing::readFile(dir / "logs.db").starts_with("xxxx"));
}

// The integrity check of a failed step that meets another program's lock waits no longer than
// the run's deadline: recovery ends while the lock is still held, with the lock's own error and
// every row kept. (Were it to wait out the lock, the check would pass and the open succeed.)
TEST(DatabaseManager, RecoveryMeetingALockEndsAtTheRunsDeadline) {
  TempDir dir;
  const auto file = dir / "logs.db";
  { DatabaseManager seed(dir.path(), std::nullopt); }
  std::optional<testing::DatabaseLockHolder> holder;
  int attempts = 0;
  const auto failThenHoldTheLock = [&](ConnectionPool& pool) {
    if (++attempts > 1) return;
    // Out of write-ahead logging, so that a transaction elsewhere keeps readers out too.
    pool.writeWithoutTransaction(
        [](SQLite::Database& db) { db.exec("PRAGMA journal_mode=DELETE"); });
    holder.emplace(file, 8);
    throw MigrationError("v9_test", "no such column: nothing", SQLITE_ERROR, SQLITE_ERROR);
  };
  const BusyDeadline deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
  try {
    static_cast<void>(DatabaseManager::openPool(file, failThenHoldTheLock));
    ADD_FAILURE() << "opened although the lock was still held";
  } catch (const SQLite::Exception& error) {
    EXPECT_EQ(error.getErrorCode() & 0xff, SQLITE_BUSY) << error.what();
  }
  ASSERT_TRUE(holder);
  EXPECT_TRUE(holder->holding());
  EXPECT_EQ(attempts, 1);
  holder.reset();
  EXPECT_EQ(appliedSteps(file).size(), 4u);
}

TEST(DatabaseManager, SharedInstanceOpensOnceInTheXdgDataFolder) {
  TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  LogCapture log;
  DatabaseManager& first = DatabaseManager::shared();
  const auto linesAfterFirst = log.sink().records().size();
  DatabaseManager& second = DatabaseManager::shared();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(log.sink().records().size(), linesAfterFirst);
  EXPECT_TRUE(std::filesystem::exists(dir / "Tarnwell" / "logs.db"));
  EXPECT_TRUE(std::filesystem::exists(dir / "Tarnwell" / "metrics.db"));
}

}  // namespace
}  // namespace tarnwell
