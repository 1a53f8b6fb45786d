/*
 * Tests importLogFile, which reads an export file and stores the finished transfers it finds in
 * the logs database through a ConnectionPool, in transactions of a given batch size. The
 * LogImportTest fixture gives each test a fresh migrated database in a temp dir and captures log
 * output, and rows() reads back what was stored in id order. The tests cover batch commits, which
 * entries are kept, how received events complete later entries, duplicate ids, the time span, and
 * what a failed batch leaves behind. LogImportSession is also driven directly to check that
 * remembered details are dropped once their request is stored.
 */
#include "data/import/log_import.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "data/import/import_result.h"
#include "data/store/database_manager.h"
#include "platform/log.h"
#include "tests/data/support/export_lines.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

using namespace testing;

// Batch size for the fixture's imports; the commit sizes of the first test follow from it.
constexpr size_t kBatch = 5000;

// Sizes of the transactions committed on the pool's writer.
struct CommitSizes {
  // Must be the connection the hook is installed on, since its change total is what gets diffed.
  sqlite3* db = nullptr;
  int lastTotal = 0;
  std::vector<int> sizes;

  // Each commit's size is the growth of sqlite3_total_changes since the previous commit. Returning
  // 0 lets the commit go ahead, whereas a nonzero answer would turn it into a rollback.
  static int onCommit(void* self) {
    auto* commits = static_cast<CommitSizes*>(self);
    const int total = sqlite3_total_changes(commits->db);
    commits->sizes.push_back(total - commits->lastTotal);
    commits->lastTotal = total;
    return 0;
  }
};

class LogImportTest : public ::testing::Test {
 protected:
  // The sink is installed after migration, so only messages logged by the test itself are
  // captured.
  void SetUp() override {
    pool_ =
        std::make_unique<ConnectionPool>(dir_ / "logs.db", ConnectionPool::Access::readWriteCreate);
    DatabaseManager::migrateLogsDatabase(*pool_);
    Log::setSink(sink_);
  }
  void TearDown() override { Log::setSink(nullptr); }

  // Each call overwrites the file, so repeated imports in one test feed new contents into the same
  // database.
  LogImportResult import(const std::string& contents, const std::string& name = "log.ndjson") {
    writeFile(dir_ / name, contents);
    return importLogFile(dir_ / name, *pool_, kBatch);
  }

  // ORDER BY id returns rows in the order they were stored, which the tests compare with the order
  // of the file.
  std::vector<LogEntry> rows() {
    return pool_->read([](SQLite::Database& db) {
      std::vector<LogEntry> entries;
      SQLite::Statement query(db, "SELECT * FROM log_entries ORDER BY id");
      while (query.executeStep()) entries.push_back(LogEntry::fromRow(query));
      return entries;
    });
  }

  // Declared before pool_, so members are destroyed in reverse order and the pool closes before
  // the directory goes.
  TempDir dir_;
  std::unique_ptr<ConnectionPool> pool_;
  std::shared_ptr<CapturingLogSink> sink_ = std::make_shared<CapturingLogSink>();
};

// Response lines with ids r0, r1 and so on, code 200 and 1000 + i bytes, each a finished transfer
// that is kept.
std::string keptEntries(int count) {
  std::string contents;
  for (int i = 0; i < count; ++i) contents += responseLine("r" + std::to_string(i), 200, 1000 + i);
  return contents;
}

// 12000 kept entries give two full batches of 5000 and a remainder of 2000. Exactly 5000 gives a
// single commit, with no empty commit after it.
TEST_F(LogImportTest, WritesFullBatchesOf5000ThenTheRest) {
  for (const auto& [kept, expected] :
       std::vector<std::pair<int, std::vector<int>>>{{12000, {5000, 5000, 2000}}, {5000, {5000}}}) {
    CommitSizes commits;
    pool_->writeWithoutTransaction([&](SQLite::Database& db) {
      db.exec("DELETE FROM log_entries");
      commits.db = db.getHandle();
      // Seeding lastTotal after the DELETE keeps the deleted rows out of the first commit's size.
      commits.lastTotal = sqlite3_total_changes(commits.db);
      sqlite3_commit_hook(commits.db, &CommitSizes::onCommit, &commits);
    });
    const LogImportResult result = import(keptEntries(kept) + exportLine("irrelevant"));
    // The hook points at commits on this stack frame, so it is removed before the next round and
    // before the test ends.
    pool_->writeWithoutTransaction(
        [](SQLite::Database& db) { sqlite3_commit_hook(db.getHandle(), nullptr, nullptr); });
    EXPECT_EQ(commits.sizes, expected) << kept;
    EXPECT_EQ(result.added, kept);
    EXPECT_EQ(result.skipped, 0);
    EXPECT_EQ(result.processed, kept);  // the irrelevant line never reaches the parser
  }
}

// An entry is kept only as a finished transfer with an id. A 200 with 0 bytes and a 404 are
// dropped; 304 and 206 are kept with any byte count; cache hits are kept; traffic summaries,
// id-less responses and received events are not. For 200 the size bound is inclusive at
// 107374182400 bytes.
TEST_F(LogImportTest, KeepsOnlyFinishedTransfers) {
  struct Case {
    std::string line;
    bool kept;
  };
  const std::vector<Case> cases = {
      {responseLine("a", 200, 0), false},
      {responseLine("b", 404, 1048576), false},
      {responseLine("c", 304, 500), true},
      {responseLine("d", 206, 1), true},
      {cacheHitLine("e", 4096), true},
      {exportLine("#f 5 MB returned to clients"), false},
      {responseLine("g", 200, 107374182400), true},
      {responseLine("h", 200, 107374182401), false},
      {exportLine("Sent response, response code = 200, file length = 10"), false},  // no id
      {exportLine("#i Received weird request, response code = 200, file length = 10"), false},
  };
  std::string contents;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    contents += c.line;
    // 17 is the length of "eventMessage":"# so the substring takes the one-character id right
    // after the '#'.
    if (c.kept) expected.push_back(c.line.substr(c.line.find("\"eventMessage\":\"#") + 17, 1));
  }
  const LogImportResult result = import(contents);
  // Every line holds a keyword, so all of them reach the parser, whether kept or not.
  EXPECT_EQ(result.processed, static_cast<int64_t>(cases.size()));
  std::vector<std::string> stored;
  for (const LogEntry& entry : rows()) stored.push_back(entry.requestId.value_or("?"));
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(result.added, static_cast<int64_t>(expected.size()));
}

// Received events are not stored themselves; their client, agent and URL details complete later
// entries with the same id. A takes the second received event's IP. B's received event comes after
// its response, so B stays bare, and C never had one. D keeps its own URL and only takes the
// fields it lacks.
TEST_F(LogImportTest, CompletesEntriesWithDetailsOfEarlierReceivedEvents) {
  import(receivedLine("A", "10.0.0.1") + receivedLine("A", "10.0.0.2") + responseLine("A", 200, 9) +
         responseLine("B", 200, 9) + receivedLine("B") + cacheHitLine("C", 5) +
         exportLine("#D Received HEAD request by \"softwareupdated/2.0\" for /ignored") +
         exportLine("#D Asset /own-url x cached length 7"));
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 4u);
  const LogEntry& a = stored[0];
  EXPECT_EQ(a.clientIp, "10.0.0.2");  // the second received event wins
  EXPECT_EQ(a.clientPort, 50123);
  EXPECT_EQ(a.userAgent, "com.apple.appstored/1.0 iOS/17.2 model/iPhone15,2");
  EXPECT_EQ(a.url, "/item/app.ipa");
  EXPECT_EQ(a.deviceModel, "iPhone15,2");
  EXPECT_EQ(a.osVersion, "17.2");
  EXPECT_EQ(a.clientType, "com.apple.appstored");
  EXPECT_EQ(a.eventType, "response");
  EXPECT_EQ(a.responseCode, 200);
  EXPECT_EQ(a.bytesTransferred, 9);
  const LogEntry& b = stored[1];  // its received event came after it
  EXPECT_EQ(b.clientIp, std::nullopt);
  EXPECT_EQ(b.url, std::nullopt);
  EXPECT_EQ(stored[2].requestId, "C");
  EXPECT_EQ(stored[2].clientIp, std::nullopt);
  const LogEntry& d = stored[3];  // own fields stay, empty ones are filled
  EXPECT_EQ(d.url, "/own-url");
  EXPECT_EQ(d.clientType, "softwareupdated");
  EXPECT_EQ(d.osVersion, "2.0");
  EXPECT_EQ(d.userAgent, "softwareupdated/2.0");
}

TEST_F(LogImportTest, DetailsAndOrderHoldAcrossManyBlocks) {
  // Received events run 3000 requests ahead of their responses, so details cross block edges.
  std::string contents;
  const int requests = 12000;
  // The loop runs 15000 times. The first 3000 iterations add only received events and the last
  // 3000 only responses, so 24000 lines reach the parser and each response follows its received
  // event by 3000 iterations.
  for (int i = 0; i < requests + 3000; ++i) {
    if (i < requests)
      contents += receivedLine(std::to_string(i), "10.1." + std::to_string(i % 250) + ".1");
    if (i >= 3000) contents += responseLine(std::to_string(i - 3000), 200, 1 + i);
  }
  const LogImportResult result = import(contents);
  ASSERT_EQ(result.added, requests);
  EXPECT_EQ(result.processed, 2 * requests);
  const auto stored = rows();
  for (int i = 0; i < requests; ++i) {
    ASSERT_EQ(stored[static_cast<size_t>(i)].requestId, std::to_string(i));
    ASSERT_EQ(stored[static_cast<size_t>(i)].clientIp, "10.1." + std::to_string(i % 250) + ".1");
  }
}

// A's cache hit repeats an id already kept in the same file and is skipped. The second import
// skips all three because their ids are already stored.
TEST_F(LogImportTest, RepeatedRequestIdsAreSkippedWithinAndAcrossImports) {
  const std::string contents =
      responseLine("A", 200, 10) + cacheHitLine("A", 10) + responseLine("B", 206, 10);
  LogImportResult first = import(contents);
  EXPECT_EQ(first.added, 2);
  EXPECT_EQ(first.skipped, 1);
  ASSERT_EQ(rows().size(), 2u);
  EXPECT_EQ(rows()[0].eventType, "response");  // the first of the two kept entries wins
  LogImportResult second = import(contents);
  EXPECT_EQ(second.added, 0);
  EXPECT_EQ(second.skipped, 3);
}

// Unreadable timestamps give 0 and are left out of the span. y at 09:00:00 UTC is 727002000
// seconds after 2001-01-01, and z, 7200.5 seconds later, ends the span at 727009200.5.
TEST_F(LogImportTest, TimeSpanCoversEveryRecordKeptOrNot) {
  LogImportResult result =
      import(exportLine("#x Received GET", "2024-01-15 10:00:00.000000+0000") +
             responseLine("y", 200, 5, "2024-01-15 09:00:00.000000+0000") +
             exportLine("#z response code = 404", "2024-01-15 11:00:00.500000+0000") +
             exportLine("#w response code = 404", "unreadable"));
  ASSERT_TRUE(result.dateRangeStart && result.dateRangeEnd);
  EXPECT_DOUBLE_EQ(*result.dateRangeStart, 727002000);
  EXPECT_DOUBLE_EQ(*result.dateRangeEnd, 727009200.5);

  // With no readable time there is no span at all, yet the entry is still stored with timestamp 0.
  result = import(responseLine("u", 200, 5, "bad") + responseLine("v", 200, 5, ""));
  EXPECT_FALSE(result.dateRangeStart);
  EXPECT_FALSE(result.dateRangeEnd);
  EXPECT_EQ(rows().back().timestamp, 0);
}

// The entry's trailing newline is dropped inside the array, making the file entry.size() + 1
// bytes, which the first log line reports; the second line names the count and the format.
TEST_F(LogImportTest, ReadsArraysAndLogsWhatItRead) {
  const std::string entry = responseLine("A", 200, 5);
  import("[" + entry.substr(0, entry.size() - 1) + "]", "log.json");
  EXPECT_EQ(rows().size(), 1u);
  const auto messages = sink_->messages("DataImporter");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Reading log file: " + (dir_ / "log.json").string() + " (" +
                             std::to_string(entry.size() + 1) + " bytes)");
  EXPECT_EQ(messages[1], "Parsed 1 raw log entries (json)");
}

// A missing file fails with "File not found". An array that fails to decode stores nothing, not
// even the two good entries before the fractional threadID.
TEST_F(LogImportTest, MissingFileAndUndecodableArrayWriteNothing) {
  try {
    (void)importLogFile(dir_ / "gone.ndjson", *pool_, kBatch);
    FAIL() << "no error";
  } catch (const ImportError& error) {
    EXPECT_EQ(std::string(error.what()), "File not found: " + (dir_ / "gone.ndjson").string());
  }
  const std::string good = responseLine("A", 200, 5);
  EXPECT_THROW(import("[" + good + "," + good + ", {\"threadID\": 0.5}]", "bad.json"), ImportError);
  EXPECT_TRUE(rows().empty());
}

// A batch that cannot be stored fails its file with SQLite's own words for why; the batches
// committed before it stay and are counted, and importing the file again once the cause is gone
// stores it all.
TEST_F(LogImportTest, AFailedBatchFailsTheFileAndKeepsWhatWasCommitted) {
  // Each case makes one batch fail. A cap of 12 pages above the current page count fills up after
  // some batches. A deferred foreign key, broken by a trigger on the row with 1500 bytes, makes
  // that batch's commit fail.
  const struct {
    const char* name;
    std::string setupSql;
    std::string undoSql;
    int64_t roomInPages;  // 0: no limit; else room for some batches, not for all
    std::string failure;  // beginning of the error
  } cases[] = {
      {"disk full", "", "PRAGMA max_page_count = 1073741823", 12,
       "Batch write failed (100 entries): database or disk is full"},
      {"commit refused",
       "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
       "CREATE TABLE child (parent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
       "CREATE TRIGGER t AFTER INSERT ON log_entries WHEN NEW.bytes_transferred = 1500 "
       "BEGIN INSERT INTO child VALUES (1); END",
       "DROP TRIGGER t", 0, "Batch write failed (100 entries): FOREIGN KEY constraint failed"},
  };
  // keptEntries writes 1000 + i bytes, so the trigger fires on entry 500, which falls in the sixth
  // batch of 100.
  constexpr int kEntries = 2000;
  writeFile(dir_ / "log.ndjson", keptEntries(kEntries));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pool_->writeWithoutTransaction([&](SQLite::Database& db) {
      db.exec("DELETE FROM log_entries");
      if (!c.setupSql.empty()) db.exec(c.setupSql);
      if (c.roomInPages > 0) {
        const int64_t pages = db.execAndGet("PRAGMA page_count").getInt64();
        db.exec("PRAGMA max_page_count = " + std::to_string(pages + c.roomInPages));
      }
    });
    int64_t saidStored = -1;
    int64_t saidRead = -1;
    try {
      (void)importLogFile(dir_ / "log.ndjson", *pool_, 100);
      ADD_FAILURE() << "no error";
    } catch (const BatchWriteError& error) {
      // A starts-with test on the message, which carries SQLite's own reason after the batch size.
      EXPECT_EQ(std::string(error.what()).rfind(c.failure, 0), 0u) << error.what();
      // rowsStored must equal the rows actually left, and recordsRead may exceed it but not the
      // file's 2000 entries.
      saidStored = error.rowsStored();
      saidRead = error.recordsRead();
    }
    const auto stored = rows().size();
    // The error accounts for what stayed, as read up to the failure.
    EXPECT_EQ(saidStored, static_cast<int64_t>(stored));
    EXPECT_GE(saidRead, saidStored);
    EXPECT_LE(saidRead, kEntries);
    // Only whole batches of 100 remain, so nothing of the failed batch stays.
    EXPECT_EQ(stored % 100, 0u);
    EXPECT_GT(stored, 0u);
    EXPECT_LT(stored, size_t{kEntries});
    // integrity_check answers "ok" only when the database file came through the failed write
    // intact.
    EXPECT_EQ(pool_->read([](SQLite::Database& db) {
      return db.execAndGet("PRAGMA integrity_check").getString();
    }),
              "ok");
    // Undo lifts the page cap or drops the trigger. Re-importing counts the stored ids as skipped,
    // so added plus skipped is 2000 and every row ends up stored.
    pool_->writeWithoutTransaction([&](SQLite::Database& db) { db.exec(c.undoSql); });
    const LogImportResult again = importLogFile(dir_ / "log.ndjson", *pool_, 100);
    EXPECT_EQ(again.added + again.skipped, kEntries);
    EXPECT_EQ(rows().size(), size_t{kEntries});
  }
}

// Details of a request are dropped once its id is stored; until then, whatever happened to its
// first entry, a later entry of it must still be completed.
TEST_F(LogImportTest, DetailsOutliveEveryWriteThatDidNotStoreTheirRequest) {
  struct Case {
    std::string name;
    std::string setupSql;  // acts on the first entry of X (13 bytes)
    int64_t storedBytes;   // of the row stored for X
    std::string logged;
  };
  // In "stored", X's 13-byte entry is kept and the later 5-byte cache hit is skipped as a repeat.
  // When a trigger ignores or refuses the 13-byte row, X is not stored, so the cache hit must
  // still be completed with X's received details and stored instead. Every case ends with 7 added
  // and 1 skipped.
  const std::vector<Case> cases = {
      {"stored", "", 13, ""},
      {"ignored",
       "CREATE TRIGGER t BEFORE INSERT ON log_entries WHEN NEW.bytes_transferred = 13 "
       "BEGIN SELECT RAISE(IGNORE); END",
       5, ""},
      {"refused",
       "CREATE TRIGGER t BEFORE INSERT ON log_entries WHEN NEW.bytes_transferred = 13 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       5, ""},
  };
  // One entry per batch; with two batches queued at most, the first batch is settled long before
  // the last entry of X is completed.
  std::string contents = receivedLine("X", "10.0.0.9") + responseLine("X", 200, 13);
  for (int i = 0; i < 6; ++i) contents += responseLine("f" + std::to_string(i), 200, 100);
  contents += cacheHitLine("X", 5);
  for (const Case& c : cases) {
    pool_->writeWithoutTransaction([&](SQLite::Database& db) {
      db.exec(
          "DROP TRIGGER IF EXISTS t; DROP TABLE IF EXISTS child; DROP TABLE IF EXISTS parent;"
          "DELETE FROM log_entries");
      db.exec(c.setupSql);
    });
    sink_->clear();
    writeFile(dir_ / "log.ndjson", contents);
    const LogImportResult result = importLogFile(dir_ / "log.ndjson", *pool_, 1);
    EXPECT_EQ(result.added, 7) << c.name;
    EXPECT_EQ(result.skipped, 1) << c.name;
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 7u) << c.name;
    // X's row comes first when its first entry was stored, and last when only its cache hit was.
    const LogEntry& x = c.storedBytes == 13 ? stored.front() : stored.back();
    EXPECT_EQ(x.requestId, "X") << c.name;
    EXPECT_EQ(x.bytesTransferred, c.storedBytes) << c.name;
    EXPECT_EQ(x.clientIp, "10.0.0.9") << c.name;
    EXPECT_EQ(x.deviceModel, "iPhone15,2") << c.name;
    const auto messages = sink_->messages("DataImporter");
    // logged is empty in every case, so this checks that no DataImporter message is an empty
    // string.
    const bool logged = std::find(messages.begin(), messages.end(), c.logged) != messages.end();
    EXPECT_EQ(logged, !c.logged.empty()) << c.name;
  }
}

// Drives LogImportSession directly with batches of 10, checking how many requests it remembers
// after each pair of entries.
TEST_F(LogImportTest, ForgetsDetailsOfStoredRequests) {
  const size_t batch = 10;
  const int requests = 1000;
  LogImportSession session(*pool_, batch);
  LogEntry never;
  never.eventType = "request_received";
  never.requestId = "never answered";
  // A received event that is never answered stays remembered throughout, which the bound below
  // allows for.
  session.add(LogEntry(never));
  size_t mostRemembered = 0;
  for (int i = 0; i < requests; ++i) {
    LogEntry received;
    received.eventType = "request_received";
    received.requestId = std::to_string(i);
    received.clientIp = "10.0.0." + std::to_string(i % 200);
    received.url = "/asset/" + std::to_string(i);
    LogEntry response;
    response.eventType = "response";
    response.requestId = received.requestId;
    response.responseCode = 200;
    response.bytesTransferred = 10;
    session.add(std::move(received));
    session.add(std::move(response));
    mostRemembered = std::max(mostRemembered, session.rememberedRequests());
  }
  // Only the requests of batches not yet written, and the one never answered, stay.
  EXPECT_LE(mostRemembered, 6 * batch);
  // finish writes what remains and takes the processed count, here 2001. Only the 1000 responses
  // are stored, each completed with its own IP and URL.
  const LogImportResult result = session.finish(2 * requests + 1);
  EXPECT_EQ(result.added, requests);
  const auto stored = rows();
  ASSERT_EQ(stored.size(), static_cast<size_t>(requests));
  for (int i = 0; i < requests; ++i) {
    const LogEntry& entry = stored[static_cast<size_t>(i)];
    ASSERT_EQ(entry.clientIp, "10.0.0." + std::to_string(i % 200)) << i;
    ASSERT_EQ(entry.url, "/asset/" + std::to_string(i)) << i;
  }
}

}  // namespace
}  // namespace tarnwell
