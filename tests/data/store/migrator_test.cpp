/*
 * Reproduces a race between two programs migrating one logs database. A step is made pending, and
 * another connection holds the write lock. A busy handler flags when the pool's migration is
 * blocked on that lock, and only then does the other side record the step and commit.
 */
#include "data/store/migrator.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "data/store/database_manager.h"
#include "tests/data/support/database_fixture.h"

namespace tarnwell {
namespace {

using testing::queryInt;
using testing::TempDir;

// Another program applies the pending step while this one, having seen it pending, waits for the
// write lock: this one then skips it instead of failing on the bookkeeping row.
TEST(Migrator, AStepAppliedMeanwhileByAnotherProgramIsSkipped) {
  TempDir dir;
  const auto file = dir / "logs.db";
  { DatabaseManager seed(dir.path(), std::nullopt); }
  {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    // Makes the v3 step pending again while its table and rows stay in place.
    db.exec("DELETE FROM schema_migrations WHERE identifier = 'v3_create_database_updates'");
    db.exec("INSERT INTO database_updates (update_timestamp) VALUES ('kept')");
  }
  SQLite::Database other(file.string(), SQLite::OPEN_READWRITE);
  // Takes the write lock now, so the migration's writes must wait for it.
  other.exec("BEGIN IMMEDIATE");

  ConnectionPool pool(file, ConnectionPool::Access::readWriteCreate);
  std::atomic<bool> waiting = false;
  pool.writeWithoutTransaction([&](SQLite::Database& db) {
    sqlite3_busy_handler(
        db.getHandle(),
        [](void* flag, int) {
          static_cast<std::atomic<bool>*>(flag)->store(true);
          ::usleep(1000);
          // Returning nonzero makes SQLite retry, so the migration waits for the commit instead of
          // failing as busy.
          return 1;
        },
        &waiting);
  });
  std::exception_ptr failure;
  std::thread migration([&] {
    try {
      DatabaseManager::migrateLogsDatabase(pool);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!waiting && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(waiting.load());
  other.exec("INSERT INTO schema_migrations VALUES ('v3_create_database_updates')");
  other.exec("COMMIT");
  migration.join();

  EXPECT_FALSE(failure);
  EXPECT_EQ(queryInt(file, "SELECT COUNT(*) FROM schema_migrations"), 4);
  // Only the 'kept' row remains, so the skipped step left the table as it was.
  EXPECT_EQ(queryInt(file, "SELECT COUNT(*) FROM database_updates"), 1);
}

}  // namespace
}  // namespace tarnwell
