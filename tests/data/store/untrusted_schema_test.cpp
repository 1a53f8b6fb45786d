#include "data/store/untrusted_schema.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stop_token>

#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using Kind = SchemaEntry::Kind;

constexpr const char* kTrigger =
    "CREATE TRIGGER t AFTER INSERT ON m BEGIN UPDATE m SET v = v * 1000000; END";

// A file with table m (one row, v = 5) and the given raw schema entries, written as a file from
// outside may hold them.
void makeFile(const fs::path& file,
              const std::vector<std::pair<std::string, std::string>>& typeAndSql) {
  SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("CREATE TABLE m (k INTEGER PRIMARY KEY, v INTEGER); INSERT INTO m VALUES (1, 5)");
  db.exec("PRAGMA writable_schema = ON");
  SQLite::Statement insert(db, "INSERT INTO sqlite_schema VALUES (?, 't', 'm', 0, ?)");
  for (const auto& [type, sql] : typeAndSql) {
    insert.bind(1, type);
    if (sql.empty()) {
      insert.bind(2);
    } else {
      insert.bind(2, sql);
    }
    insert.exec();
    insert.reset();
  }
}

// SQLite builds what an entry's SQL says, whatever its type's case; the entries are read as
// stored and classed by both, so a trigger hides behind no spelling of its type.
TEST(StoredSchema, ClassesEachEntryByItsTypeAndItsSql) {
  const struct {
    const char* type;
    std::string sql;
    Kind kind;
  } cases[] = {
      {"trigger", kTrigger, Kind::viewOrTrigger},
      {"TRIGGER", kTrigger, Kind::viewOrTrigger},
      {"Trigger", kTrigger, Kind::viewOrTrigger},
      {"VIEW", "CREATE VIEW t AS SELECT * FROM m", Kind::viewOrTrigger},
      {"table", kTrigger, Kind::disagreeing},
      {"index", kTrigger, Kind::disagreeing},
      {"trigger ", kTrigger, Kind::disagreeing},
      {"table", "", Kind::disagreeing},
      {"table", " CREATE TABLE t (x)", Kind::disagreeing},
      {"TABLE", "create table t (x)", Kind::table},
      {"table", "CREATE VIRTUAL TABLE t USING fts5(x)", Kind::virtualTable},
      {"index", "CREATE INDEX t ON m (hex(v))", Kind::index},
      {"index", "", Kind::index},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ": " + c.sql);
    testing::TempDir dir;
    makeFile(dir / "x.db", {{c.type, c.sql}});
    StoredSchema stored(dir / "x.db", SQLite::OPEN_READONLY);
    const std::vector<SchemaEntry> entries = stored.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, Kind::table) << "m";
    EXPECT_EQ(entries[1].kind, c.kind);
    EXPECT_EQ(entries[1].name, "t");
    EXPECT_EQ(entries[1].sqlBytes, static_cast<int64_t>(c.sql.size()));
  }
}

// A schema entry of many megabytes is read as stored at about the cost of reading it, where a
// connection that parses it fails on the statement limit; it is refused by name.
TEST(StoredSchema, ReadsAHugeEntryWithoutParsingItAndRefusesIt) {
  testing::TempDir dir;
  std::string check = "CREATE TABLE t (x CHECK (x IN (0";
  for (int i = 0; i < 2'000'000; ++i) check += ",0";
  check += ")))";
  makeFile(dir / "x.db", {{"table", check}});

  SQLite::Database parsing((dir / "x.db").string(), SQLite::OPEN_READONLY);
  distrustSchema(parsing.getHandle());
  EXPECT_THROW(parsing.exec("SELECT count(*) FROM sqlite_schema"), SQLite::Exception);

  StoredSchema stored(dir / "x.db", SQLite::OPEN_READONLY);
  const std::vector<SchemaEntry> entries = stored.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].sqlBytes, static_cast<int64_t>(check.size()));
  try {
    requireParsableSchema(entries);
    ADD_FAILURE() << "accepted";
  } catch (const UntrustedSchemaError& error) {
    EXPECT_STREQ(
        error.what(),
        "an entry of the metrics snapshot's schema holds more than 100000 bytes of SQL: t");
  }
}

// Many entries within the bound of one, or a few near it, are refused together; a schema like
// the service's own passes.
TEST(StoredSchema, BoundsWhatEveryOpenParses) {
  const std::string nearTheBound = "CREATE TABLE t (x DEFAULT '" + std::string(99'000, 'x') + "')";
  const auto entriesOf = [](int count, int64_t bytes) {
    return std::vector<SchemaEntry>(count, SchemaEntry{1, Kind::table, "t", "t", bytes});
  };
  EXPECT_NO_THROW(requireParsableSchema(entriesOf(20, 2000)));
  EXPECT_THROW(requireParsableSchema(entriesOf(3, static_cast<int64_t>(nearTheBound.size()))),
               UntrustedSchemaError);
  EXPECT_THROW(requireParsableSchema(entriesOf(1001, 30)), UntrustedSchemaError);
  EXPECT_THROW(requireParsableSchema({SchemaEntry{1, Kind::virtualTable, "f", "f", 40}}),
               UntrustedSchemaError);
  EXPECT_THROW(requireParsableSchema({SchemaEntry{1, Kind::disagreeing, "t", "m", 40}}),
               UntrustedSchemaError);
}

// The stored read consults the connection's progress handler, so a stop ends it.
TEST(StoredSchema, AStopEndsTheRead) {
  testing::TempDir dir;
  makeFile(dir / "x.db", {{"trigger", kTrigger}});
  StoredSchema stored(dir / "x.db", SQLite::OPEN_READONLY);
  sqlite3_progress_handler(
      stored.database().getHandle(), 1, [](void*) { return 1; }, nullptr);
  EXPECT_THROW((void)stored.entries(), SQLite::Exception);
}

// Removing the stored entries of triggers, typed in any case, leaves a file whose connections
// build none of them: the row's figure is unchanged after an insert that would have fired them.
TEST(StoredSchema, RemovedTriggersFireNoMore) {
  testing::TempDir dir;
  makeFile(dir / "x.db", {{"TRIGGER", kTrigger}});
  {
    StoredSchema stored(dir / "x.db", SQLite::OPEN_READWRITE);
    const std::vector<SchemaEntry> entries = stored.entries();
    ASSERT_EQ(entries.size(), 2u);
    stored.remove({entries[1].rowid});
  }
  SQLite::Database db((dir / "x.db").string(), SQLite::OPEN_READWRITE);
  db.exec("INSERT INTO m VALUES (2, 1)");
  EXPECT_EQ(db.execAndGet("SELECT v FROM m WHERE k = 1").getInt(), 5);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

// A distrusted connection fires no trigger that got past the cleanup, refuses values past the
// bound, and sees computed columns for what they are.
TEST(DistrustedConnection, FiresNoTriggerAndRefusesHugeValues) {
  testing::TempDir dir;
  makeFile(dir / "x.db", {{"trigger", kTrigger}});
  SQLite::Database db((dir / "x.db").string(), SQLite::OPEN_READWRITE);
  distrustSchema(db.getHandle());
  EXPECT_THROW(db.exec("INSERT INTO m VALUES (2, 1)"), SQLite::Exception);
  EXPECT_EQ(db.execAndGet("SELECT v FROM m WHERE k = 1").getInt(), 5);
  EXPECT_THROW(db.execAndGet("SELECT length(zeroblob(8 << 20))"), SQLite::Exception);
  EXPECT_EQ(db.execAndGet("SELECT length(zeroblob(1 << 20))").getInt(), 1 << 20);

  EXPECT_EQ(computedColumn(db, "m"), std::nullopt);
  db.exec("ALTER TABLE m ADD COLUMN h AS (hex(zeroblob(300000000)))");
  EXPECT_EQ(computedColumn(db, "m"), "h");
}

}  // namespace
}  // namespace tarnwell
