/*
 * Tests ConnectionPool's guarantees on one file holding table t. Readers run together but never
 * more than kMaxReaders at once, and each sees only committed transactions. A failed write rolls
 * back everything it did, and a read-only pool refuses writes. A write that meets another
 * process's transaction waits for it. counterPool builds each test's pool, and countRows is shaped
 * to be passed straight to read.
 */
#include "data/store/connection_pool.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "data/store/database_manager.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

using testing::TempDir;

std::unique_ptr<ConnectionPool> counterPool(const TempDir& dir) {
  auto pool =
      std::make_unique<ConnectionPool>(dir / "pool.db", ConnectionPool::Access::readWriteCreate);
  pool->write([](SQLite::Database& db) { db.exec("CREATE TABLE t (v INTEGER)"); });
  return pool;
}

int64_t countRows(SQLite::Database& db) {
  return db.execAndGet("SELECT COUNT(*) FROM t").getInt64();
}

// Every write commits rows in pairs, so an odd count, or a count that changes between two reads
// inside one read call, would show a partly visible transaction. 300 writes of 2 rows give the
// final 600.
TEST(ConnectionPool, ReadersSeeWholeTransactionsAndNeverExceedFive) {
  TempDir dir;
  auto pool = counterPool(dir);
  std::atomic<bool> done{false};
  std::atomic<int> active{0};
  std::atomic<int> maxActive{0};
  std::atomic<int> tornReads{0};

  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) {
      pool->write([](SQLite::Database& db) {
        db.exec("INSERT INTO t VALUES (1)");
        db.exec("INSERT INTO t VALUES (2)");
      });
    }
    done = true;
  });
  // Each reader's first read waits inside the pool until a second reader is inside too: readers
  // that the pool ran one at a time would never meet (the wait ends only at a hang's limit).
  std::atomic<int> firstReads{0};
  const auto meetAnotherReader = [&firstReads] {
    ++firstReads;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (firstReads < 2 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  };
  std::vector<std::thread> readers;
  readers.reserve(12);
  for (int r = 0; r < 12; ++r) {
    readers.emplace_back([&] {
      // first makes each reader run at least one read even if the writer has already finished, so
      // every reader reaches meetAnotherReader once.
      for (bool first = true; first || !done; first = false) {
        pool->read([&](SQLite::Database& db) {
          const int now = ++active;
          int seen = maxActive.load();
          // On failure compare_exchange_weak reloads seen. The loop ends when this reader stored
          // its count or another thread already recorded a higher one, so maxActive only grows.
          while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
          }
          if (first) meetAnotherReader();
          const auto before = countRows(db);
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          if (before % 2 != 0 || countRows(db) != before) ++tornReads;
          --active;
        });
      }
    });
  }
  writer.join();
  for (auto& reader : readers) reader.join();

  EXPECT_EQ(tornReads, 0);
  EXPECT_LE(maxActive, static_cast<int>(ConnectionPool::kMaxReaders));
  // More than one reader at a time is forced by meetAnotherReader unless its 60-second limit ran
  // out.
  EXPECT_GT(maxActive, 1);
  EXPECT_EQ(pool->read(countRows), 600);
}

TEST(ConnectionPool, AFailingWriteRollsBackEverything) {
  TempDir dir;
  auto pool = counterPool(dir);
  // The first insert succeeds and the second fails on a missing table, so a count of 0 afterwards
  // proves the first insert was undone too.
  EXPECT_THROW(pool->write([](SQLite::Database& db) {
    db.exec("INSERT INTO t VALUES (1)");
    db.exec("INSERT INTO missing VALUES (1)");
  }),
               SQLite::Exception);
  EXPECT_EQ(pool->read(countRows), 0);
}

TEST(ConnectionPool, ReadOnlyPoolRefusesWritesAndLeavesTheFileAlone) {
  TempDir dir;
  { auto pool = counterPool(dir); }
  ConnectionPool readOnly(dir / "pool.db", ConnectionPool::Access::readOnly);
  EXPECT_EQ(readOnly.read(countRows), 0);
  // The refusal is a std::logic_error, not an SQLite error.
  EXPECT_THROW(readOnly.write([](SQLite::Database&) {}), std::logic_error);
  // Opening a file that does not exist in read-only mode throws.
  EXPECT_THROW(ConnectionPool(dir / "absent.db", ConnectionPool::Access::readOnly),
               SQLite::Exception);
}

// Another process's write transaction (a setting, a second import) is waited out, not failed:
// our write ends only after the other process has reached its commit.
TEST(ConnectionPool, AWriteMetByAnotherProcessWaitsForItsEnd) {
  TempDir dir;
  auto pool = counterPool(dir);
  int toParent[2];
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    SQLite::Database db((dir / "pool.db").string(), SQLite::OPEN_READWRITE);
    db.exec("BEGIN IMMEDIATE");
    db.exec("INSERT INTO t VALUES (10)");
    // The child sends 'h' once it holds the write lock with a row inserted, and 'c' just before
    // COMMIT. The parent waits for 'h' so that its own write starts against the held lock.
    const char holding = 'h';
    (void)!::write(toParent[1], &holding, 1);
    // Long enough for the parent's write to meet the lock; nothing depends on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const char committing = 'c';
    (void)!::write(toParent[1], &committing, 1);
    db.exec("COMMIT");
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'h');

  pool->write([](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (20)"); });
  // poll with a zero timeout returns at once. 'c' must already be readable, which proves the
  // parent's write returned only after the child reached its commit.
  pollfd committed{toParent[0], POLLIN, 0};
  ASSERT_EQ(::poll(&committed, 1, 0), 1) << "the write ended while the other one still held";
  ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'c');

  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit status 0 means the child reached _exit after its COMMIT.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(pool->read([](SQLite::Database& db) {
    return db.execAndGet("PRAGMA integrity_check").getString();
  }),
            "ok");
  // Sorted by value, "10,20" shows that both the child's row and the parent's row were kept.
  EXPECT_EQ(pool->read([](SQLite::Database& db) {
    return db.execAndGet("SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY v)").getString();
  }),
            "10,20");
}

}  // namespace
}  // namespace tarnwell
