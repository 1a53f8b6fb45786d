#include "data/store/busy_deadline.h"

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "data/store/connection_pool.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

using namespace std::chrono_literals;

// Under a deadline every statement that meets the lock gives up once the deadline has passed,
// while the lock is still held; without one, on another thread or after the scope, a statement
// waits as before and goes through once the lock is let go.
TEST(BusyDeadlineTest, OneBudgetForAThreadsWaitsAndOthersWaitAsBefore) {
  const testing::TempDir dir;
  // A pool per thread: one pool's writes are serialized.
  ConnectionPool pool(dir / "locked.db", ConnectionPool::Access::readWriteCreate);
  ConnectionPool otherPool(dir / "locked.db", ConnectionPool::Access::readWriteCreate);
  pool.write([](SQLite::Database& db) { db.exec("CREATE TABLE t (v INTEGER)"); });
  const auto insertInto = [](ConnectionPool& target) {
    target.write([](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (1)"); });
  };
  const auto insert = [&] { insertInto(pool); };

  SQLite::Database holder((dir / "locked.db").string(), SQLite::OPEN_READWRITE);
  holder.exec("BEGIN EXCLUSIVE");
  std::atomic<bool> released{false};
  std::promise<void> release;
  std::jthread releaser([&, go = release.get_future()] {
    go.wait();
    // Lets the statement below meet the lock first; nothing depends on how long.
    std::this_thread::sleep_for(500ms);
    released = true;
    holder.exec("COMMIT");
  });

  std::atomic<bool> otherThreadDone{false};
  std::atomic<bool> otherSawRelease{false};
  std::jthread other;
  {
    const BusyDeadline budget(BusyDeadline::Clock::now() + 200ms);
    other = std::jthread([&] {
      insertInto(otherPool);
      otherSawRelease = released.load();
      otherThreadDone = true;
    });
    for (int attempt = 0; attempt < 3; ++attempt) {
      try {
        insert();
        ADD_FAILURE() << "attempt " << attempt << " went through the lock";
      } catch (const SQLite::Exception& error) {
        EXPECT_EQ(error.getErrorCode(), SQLITE_BUSY) << error.what();
      }
    }
    // The attempts gave up while a wait without the budget, on another thread, goes on: the
    // holder lets go only after this.
    EXPECT_FALSE(otherThreadDone);
  }
  release.set_value();
  insert();
  EXPECT_TRUE(released);
  other.join();
  EXPECT_TRUE(otherSawRelease);
  EXPECT_EQ(pool.read([](SQLite::Database& db) {
    return db.execAndGet("SELECT COUNT(*) FROM t").getInt64();
  }),
            2);
}

// A statement still running once the thread's deadline has passed is interrupted and says why;
// the same statement runs to its end on a thread without a deadline, and on the same connection
// once the deadline's scope has closed. Counting a million rows takes far more steps than the
// interval between two looks at the clock.
TEST(BusyDeadlineTest, StatementRunningPastTheDeadlineIsInterrupted) {
  const testing::TempDir dir;
  ConnectionPool pool(dir / "slow.db", ConnectionPool::Access::readWriteCreate);
  const auto countRows = [&pool] {
    return pool.read([](SQLite::Database& db) {
      return db
          .execAndGet(
              "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000000) "
              "SELECT count(*) FROM n")
          .getInt64();
    });
  };
  {
    const BusyDeadline budget(BusyDeadline::Clock::now());
    EXPECT_TRUE(BusyDeadline::passed());
    try {
      const int64_t rows = countRows();
      ADD_FAILURE() << "ran to its end past the deadline: " << rows;
    } catch (const SQLite::Exception& error) {
      EXPECT_EQ(error.getErrorCode(), SQLITE_INTERRUPT) << error.what();
      EXPECT_STREQ(error.what(), "the time allowed ran out before the database answered");
    }
    int64_t otherThreadRows = 0;
    std::jthread([&] { otherThreadRows = countRows(); }).join();
    EXPECT_EQ(otherThreadRows, 1000000);
  }
  EXPECT_FALSE(BusyDeadline::passed());
  EXPECT_EQ(countRows(), 1000000);
}

}  // namespace
}  // namespace tarnwell
