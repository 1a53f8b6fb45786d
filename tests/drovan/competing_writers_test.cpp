#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <regex>
#include <thread>

#include "data/store/schema.h"
#include "tests/data/support/export_lines.h"
#include "tests/drovan/drovan_sandbox.h"

namespace tarnwell::testing {
namespace {

using ::testing::HasSubstr;

constexpr int kRows = 30000;  // six batches
constexpr auto kHeld = std::chrono::milliseconds(500);

std::string transfers(int count) {
  std::string contents;
  for (int i = 0; i < count; ++i) contents += responseLine("w" + std::to_string(i), 200, 100 + i);
  return contents;
}

// A service snapshot of `count` rows with every column filled, about 150 bytes a row.
void writeMetricsSnapshot(const std::filesystem::path& file, int count) {
  SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  std::string columns;
  std::string marks;
  for (const std::string& column : schema::metricColumns()) {
    columns += (columns.empty() ? "" : ", ") + column + " INTEGER";
    marks += marks.empty() ? "?" : ", ?";
  }
  db.exec("CREATE TABLE ZMETRIC (" + columns + ")");
  db.exec("BEGIN");
  SQLite::Statement insert(db, "INSERT INTO ZMETRIC VALUES (" + marks + ")");
  for (int row = 1; row <= count; ++row) {
    for (int column = 1; column <= insert.getBindParameterCount(); ++column) {
      insert.bind(column, int64_t{1000003} * row + column);
    }
    insert.bind(1, row);
    insert.exec();
    insert.reset();
  }
  db.exec("COMMIT");
}

int64_t queryOn(const std::filesystem::path& file, const std::string& sql) {
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  return db.execAndGet(sql).getInt64();
}

std::string integrity(const std::filesystem::path& file) {
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  return db.execAndGet("PRAGMA integrity_check").getString();
}

// Another program of the user's (the dashboard storing a setting): once `afterRows` rows are in,
// it holds logs.db's write lock for kHeld. Negative: it holds it from before drovan starts.
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& logsDb, int afterRows)
      : db_(logsDb.string(), SQLite::OPEN_READWRITE) {
    if (afterRows < 0) {
      db_.exec("BEGIN IMMEDIATE");
      holding_ = true;
    }
    thread_ = std::thread([this, afterRows] { run(afterRows); });
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() {
    done_ = true;
    thread_.join();
  }

  [[nodiscard]] bool held() const { return held_; }

 private:
  void run(int afterRows) {
    while (!holding_ && !done_) {
      try {
        if (db_.execAndGet("SELECT COUNT(*) FROM log_entries").getInt64() >= afterRows) {
          db_.exec("BEGIN IMMEDIATE");
          holding_ = true;
        }
      } catch (const SQLite::Exception&) {
        // drovan holds the writer at this moment; look again
      }
    }
    if (!holding_) return;
    db_.exec("INSERT OR REPLACE INTO config (key, value) VALUES ('probe', 'x')");
    std::this_thread::sleep_for(kHeld);
    db_.exec("COMMIT");
    held_ = true;
  }

  SQLite::Database db_;
  std::atomic<bool> holding_ = false;
  std::atomic<bool> done_ = false;
  std::atomic<bool> held_ = false;
  std::thread thread_;
};

// Whenever another writer holds the lock for a moment (at the start, between batches, while the
// last batch and the bookkeeping are written), the import waits and stores every row.
TEST(DrovanCompetingWriters, AWriteLockHeldHalfASecondCostsNoRows) {
  DrovanSandbox sandbox;
  writeFile(sandbox.base() / "export.ndjson", transfers(kRows));
  for (const int afterRows : {-1, 0, 5000, 15000, 25000, kRows}) {
    SCOPED_TRACE(afterRows);
    sandbox.openDatabases()->logsPool().writeWithoutTransaction([](SQLite::Database& db) {
      db.exec("DELETE FROM log_entries; DELETE FROM database_updates; DELETE FROM config");
    });
    const auto logsDb = sandbox.dataFolder() / "logs.db";
    DrovanOutput output;
    {
      LockHolder holder(logsDb, afterRows);
      output = sandbox.run({"-i", "export.ndjson"});
    }
    EXPECT_EQ(output.status, 0) << output.err;
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(queryOn(logsDb, "SELECT COUNT(*) FROM log_entries"), kRows);
    EXPECT_EQ(queryOn(logsDb, "SELECT COUNT(*) FROM database_updates"), 1);
    EXPECT_EQ(queryOn(logsDb, "SELECT COUNT(*) FROM config WHERE key = 'lastImportDate'"), 1);
  }
}

// Two runs started at the same instant: one imports, the other sees the lock (or, when the first
// was done before the second looked, finds every row already there). Never a lost or doubled row.
TEST(DrovanCompetingWriters, TwoRunsStartedTogetherStoreEveryRowOnce) {
  constexpr int kTrials = 20;
  constexpr int kTrialRows = 10000;
  DrovanSandbox sandbox;
  writeFile(sandbox.base() / "export.ndjson", transfers(kTrialRows));
  const auto logsDb = sandbox.dataFolder() / "logs.db";
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(trial);
    sandbox.openDatabases()->logsPool().writeWithoutTransaction(
        [](SQLite::Database& db) { db.exec("DELETE FROM log_entries"); });
    DrovanOutput outputs[2];
    std::atomic<int> ready = 0;
    std::thread runs[2];
    for (int i = 0; i < 2; ++i) {
      runs[i] = std::thread([&, i] {
        ++ready;
        while (ready < 2) {
        }
        outputs[i] = sandbox.run({"-i", "export.ndjson"});
      });
    }
    for (auto& run : runs) run.join();
    int imported = 0;
    for (const auto& output : outputs) {
      EXPECT_EQ(output.status, 0) << output.err;
      if (output.out != "Another import is in progress — skipping\n") {
        EXPECT_THAT(output.out, HasSubstr("Import complete in "));
        ++imported;
      }
    }
    EXPECT_GE(imported, 1);
    EXPECT_EQ(queryOn(logsDb, "SELECT COUNT(*) FROM log_entries"), kTrialRows);
  }
  EXPECT_EQ(integrity(logsDb), "ok");
}

// A folder of a fixed size on a tmpfs, grown or removed again by the test.
class SmallDisk {
 public:
  explicit SmallDisk(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    if (::mount("tarnwell-test", folder_.c_str(), "tmpfs", 0, "size=1536k,mode=0700") == 0) {
      mounted_ = true;
    } else {
      error_ = std::strerror(errno);
    }
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }

  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  bool grow() {
    return ::mount("tarnwell-test", folder_.c_str(), "tmpfs", MS_REMOUNT, "size=256m") == 0;
  }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string error_;
};

// A full disk in the middle of the import: the run fails with SQLite's own words, names the file,
// says and counts the rows that the batches before the failure left stored, leaves a sound
// database and no bookkeeping, and the next run, with room again, stores the rest exactly.
TEST(DrovanFullDisk, FailsWithTheRealCauseAndTheStoredRowsAndTheNextRunCompletesIt) {
  DrovanSandbox sandbox;
  SmallDisk disk(sandbox.dataFolder());
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.error();
  const auto exportFile = sandbox.base() / "export.ndjson";
  writeFile(exportFile, transfers(kRows));
  const auto logsDb = sandbox.dataFolder() / "logs.db";

  const DrovanOutput full = sandbox.run({"-i", exportFile.string()});
  EXPECT_EQ(full.status, 1);
  const int64_t stored = queryOn(logsDb, "SELECT COUNT(*) FROM log_entries");
  ASSERT_GT(stored, 0) << "the disk was full before the first batch: " << full.err;
  ASSERT_LT(stored, kRows);
  EXPECT_THAT(full.err, HasSubstr("Log import FAILED: " + exportFile.string() +
                                  " — Batch write failed (5000 entries): database or disk is "
                                  "full (" +
                                  std::to_string(stored) +
                                  " rows of it stored before the failure; importing it again "
                                  "adds only the rest)\n"));
  EXPECT_THAT(full.err, HasSubstr("  Errors: 1\n"));
  std::smatch summary;
  ASSERT_TRUE(std::regex_search(full.out, summary,
                                std::regex("Logs: ([0-9]+)/([0-9]+), Metrics: 0/0, Duplicates: 0")))
      << full.out;
  EXPECT_EQ(std::stoll(summary[1]), stored);
  EXPECT_GE(std::stoll(summary[2]), stored);
  EXPECT_LE(std::stoll(summary[2]), kRows);
  EXPECT_EQ(integrity(logsDb), "ok");
  EXPECT_EQ(queryOn(logsDb, "SELECT COUNT(*) FROM database_updates"), 0);
  EXPECT_EQ(queryOn(logsDb, "SELECT COUNT(*) FROM config WHERE key = 'lastImportDate'"), 0);

  ASSERT_TRUE(disk.grow());
  const DrovanOutput again = sandbox.run({"-i", exportFile.string()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.out,
              HasSubstr("Logs: " + std::to_string(kRows - stored) + "/" + std::to_string(kRows) +
                        ", Metrics: 0/0, Duplicates: " + std::to_string(stored)));
  EXPECT_EQ(queryOn(logsDb, "SELECT COUNT(*) FROM log_entries"), kRows);
  EXPECT_EQ(integrity(logsDb), "ok");
}

// A metrics import that meets a full disk or a writer holding metrics.db past the busy timeout
// stops at once with SQLite's own words: nothing of the file stored, no bookkeeping, a sound
// database, and the next run stores every row exactly once.
TEST(DrovanMetricsImport, AFailingDatabaseIsSaidAsItIsAndTheNextRunIsExact) {
  constexpr int kSnapshotRows = 60000;  // about 9 MB: more than the small disk holds
  const struct {
    const char* name;
    bool fullDisk;
    const char* cause;
  } cases[] = {
      {"competing writer", false, "database is locked"},
      {"full disk", true, "database or disk is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrovanSandbox sandbox;
    std::optional<SmallDisk> disk;
    if (c.fullDisk) {
      disk.emplace(sandbox.dataFolder());
      if (!disk->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk->error();
    }
    const auto snapshot = sandbox.base() / "snapshot.db";
    writeMetricsSnapshot(snapshot, kSnapshotRows);
    const auto metricsDb = sandbox.dataFolder() / "metrics.db";
    (void)sandbox.openDatabases();

    DrovanOutput failed;
    {
      std::optional<SQLite::Database> writer;
      if (!c.fullDisk) {
        writer.emplace(metricsDb.string(), SQLite::OPEN_READWRITE);
        writer->exec("BEGIN IMMEDIATE");
      }
      failed = sandbox.run({"-i", snapshot.string()});
    }
    EXPECT_EQ(failed.status, 1);
    EXPECT_THAT(failed.out, HasSubstr("Metrics: 0/0, Duplicates: 0\n"));
    EXPECT_EQ(failed.err, "Metrics import FAILED: " + snapshot.string() +
                              " — Metrics batch write failed: " + c.cause + "\n  Errors: 1\n");
    EXPECT_EQ(integrity(metricsDb), "ok");
    EXPECT_EQ(queryOn(metricsDb, "SELECT COUNT(*) FROM ZMETRIC"), 0);
    EXPECT_EQ(queryOn(metricsDb, "SELECT COUNT(*) FROM database_updates"), 0);
    EXPECT_EQ(queryOn(sandbox.dataFolder() / "logs.db",
                      "SELECT COUNT(*) FROM config WHERE key = 'lastImportDate'"),
              0);

    if (disk) {
      ASSERT_TRUE(disk->grow());
    }
    const DrovanOutput again = sandbox.run({"-i", snapshot.string()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr("Metrics: 60000/60000, Duplicates: 0\n"));
    EXPECT_EQ(queryOn(metricsDb, "SELECT COUNT(*) FROM ZMETRIC"), kSnapshotRows);
    EXPECT_EQ(queryOn(metricsDb, "SELECT COUNT(*) FROM database_updates"), 1);
    EXPECT_EQ(integrity(metricsDb), "ok");
  }
}

}  // namespace
}  // namespace tarnwell::testing
