/*
 * Checks three things against a freshly migrated logs database: that LogEntry::insert and
 * LogEntry::fromRow round-trip every field, how insert handles a repeated request id under each
 * Conflict mode, and which rows fromRow refuses.
 */
#include "data/import/log_entry.h"

#include <gtest/gtest.h>

#include "data/store/database_manager.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

class LogEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { DatabaseManager::migrateLogsDatabase(pool_); }

  // Maps each row of any query through fromRow, so tests can feed hand-written SELECTs as well as
  // stored rows.
  std::vector<LogEntry> readAll(const std::string& sql = "SELECT * FROM log_entries ORDER BY id") {
    return pool_.read([&](SQLite::Database& db) {
      std::vector<LogEntry> entries;
      SQLite::Statement query(db, sql);
      while (query.executeStep()) entries.push_back(LogEntry::fromRow(query));
      return entries;
    });
  }

  testing::TempDir dir_;
  // Initialised after dir_, which is declared first, so the database file lands in the temporary
  // folder.
  ConnectionPool pool_{dir_ / "logs.db", ConnectionPool::Access::readWriteCreate};
};

LogEntry fullEntry() {
  LogEntry entry;
  entry.timestamp = 727036245.123456;
  entry.requestId = "R1";
  entry.processId = 412;
  // The thread id and the byte count both exceed 32 bits, so the round trip would catch either
  // being narrowed.
  entry.threadId = int64_t{1} << 40;
  entry.eventType = "response";
  entry.url = "/a";
  entry.clientIp = "10.0.0.1";
  entry.clientPort = 50123;
  entry.serverIp = "10.0.0.2";
  entry.serverPort = 80;
  entry.bytesTransferred = int64_t{100} * 1073741824;
  entry.responseCode = 206;
  entry.userAgent = "ua";
  entry.deviceModel = "iPhone15,2";
  entry.osVersion = "17.2";
  entry.assetNamespace = "icloud";
  entry.cacheStatus = "hit";
  entry.clientType = "appstored";
  entry.patchNumber = "P1";
  entry.rawMessage = "#R1 response";
  return entry;
}

TEST_F(LogEntryTest, RoundTripsEveryFieldAndAssignsRowIds) {
  LogEntry first = fullEntry();
  LogEntry second;
  second.timestamp = 5;
  pool_.write([&](SQLite::Database& db) {
    // insert returns the number of rows changed. Ids 1 and 2 come from the database and are set on
    // the originals before comparing.
    EXPECT_EQ(first.insert(db, LogEntry::Conflict::ignore), 1);
    EXPECT_EQ(second.insert(db, LogEntry::Conflict::ignore), 1);
  });
  const auto stored = readAll();
  ASSERT_EQ(stored.size(), 2u);
  first.id = 1;
  second.id = 2;
  EXPECT_EQ(stored[0], first);
  EXPECT_EQ(stored[1], second);  // an all-NULL row reads as id and timestamp only
}

TEST_F(LogEntryTest, IgnoreLeavesAStoredRequestIdAlone) {
  LogEntry again = fullEntry();
  again.url = "/other";
  pool_.write([&](SQLite::Database& db) {
    EXPECT_EQ(fullEntry().insert(db, LogEntry::Conflict::ignore), 1);
    // A second entry with the same request id is skipped under ignore, returning 0, and throws
    // under abort. The stored url stays /a.
    EXPECT_EQ(again.insert(db, LogEntry::Conflict::ignore), 0);
    EXPECT_THROW(again.insert(db, LogEntry::Conflict::abort), SQLite::Exception);
  });
  const auto stored = readAll();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].url, "/a");
}

TEST_F(LogEntryTest, RowWithoutNumericTimestampCannotBeRead) {
  // A NULL timestamp, a text timestamp or a missing timestamp column each throw. A timestamp alone
  // is enough, and a missing id column reads as nullopt.
  EXPECT_THROW(readAll("SELECT NULL AS timestamp"), std::runtime_error);
  EXPECT_THROW(readAll("SELECT 'soon' AS timestamp"), std::runtime_error);
  EXPECT_THROW(readAll("SELECT 1 AS id"), std::runtime_error);
  const auto entries = readAll("SELECT 7 AS timestamp");  // other columns may be absent
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].timestamp, 7);
  EXPECT_EQ(entries[0].id, std::nullopt);
}

}  // namespace
}  // namespace tarnwell
