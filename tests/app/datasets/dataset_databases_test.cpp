#include "app/datasets/dataset_databases.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <optional>
#include <stop_token>

#include "platform/log.h"
#include "tests/app/datasets/dataset_samples.h"
#include "tests/support/file_modes.h"
#include "tests/support/raw_zip.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

// A dataset's databases hold the same kind of rows as the user's own: under the usual umask,
// each of them and its companions is the user's alone while the window shows them, whether it
// was built from the export or came as a snapshot, and whether the archive had one or not.
TEST(DatasetDatabases, AreTheUsersAloneWhateverTheUmask) {
  const struct {
    const char* name;
    bool withMetrics;
  } cases[] = {{"export and snapshot", true}, {"export only", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const testing::ScopedUmask umask(022);
    std::vector<testing::RawZipEntry> members{{"log.ndjson", testing::datasetSamples().logExport}};
    if (c.withMetrics) {
      members.emplace_back("metrics.db", testing::datasetSamples().metricsSnapshot);
    }
    testing::writeRawZip(dir / "dataset.zip", members);
    const fs::path folder = dir / "dataset";
    const DatasetDatabases databases =
        buildDatasetDatabases(unpackDataset(dir / "dataset.zip", folder, std::uintmax_t{1} << 30),
                              {}, std::make_shared<std::atomic<bool>>(false));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".db") == std::string::npos) continue;
      ++files;
      EXPECT_EQ(testing::modeOf(entry.path()), 0600) << name;
    }
    EXPECT_GE(files, 4) << "both databases and their -wal and -shm";
  }
}

// Captures the log and, given a prefix, requests a stop on the logging thread as soon as a line
// beginning with it is written.
class StopAtLine : public CapturingLogSink {
 public:
  StopAtLine(std::optional<std::string> prefix, std::stop_source stop)
      : prefix_(std::move(prefix)), stop_(std::move(stop)) {}
  void write(const LogRecord& record) override {
    CapturingLogSink::write(record);
    if (prefix_ && record.message.starts_with(*prefix_)) stop_.request_stop();
  }

 private:
  std::optional<std::string> prefix_;
  std::stop_source stop_;
};

int countArmed(const fs::path& database) {
  SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
  return db.execAndGet("SELECT COUNT(*) FROM sqlite_schema WHERE type IN ('view', 'trigger')")
      .getInt();
}

// A snapshot's views and triggers, however many, go in one step that a stop ends: asked to stop
// as their removal begins, the build ends without a failure logged and the snapshot keeps every
// one of them, nothing half-removed; left alone, they all go and the file stays sound.
TEST(DatasetDatabases, ASnapshotsViewsAndTriggersGoInOneStepThatStops) {
  testing::TempDir dir;
  constexpr int kEach = 5000;
  testing::writeRawZip(dir / "armed.zip",
                       {{"metrics.db", testing::snapshotWithViewsAndTriggers(kEach)}});
  const std::string removing =
      "Removing " + std::to_string(2 * kEach) + " views and triggers from the metrics snapshot";
  for (const bool stopAtRemoval : {true, false}) {
    SCOPED_TRACE(stopAtRemoval ? "stopped" : "left alone");
    std::stop_source stop;
    auto sink = std::make_shared<StopAtLine>(
        stopAtRemoval ? std::optional<std::string>("Removing ") : std::nullopt, stop);
    Log::setSink(sink);
    const fs::path folder = dir / (stopAtRemoval ? "stopped" : "whole");
    const UnpackedDataset dataset =
        unpackDataset(dir / "armed.zip", folder, std::uintmax_t{1} << 30);
    const auto readsStopped = std::make_shared<std::atomic<bool>>(false);
    if (stopAtRemoval) {
      EXPECT_THROW((void)buildDatasetDatabases(dataset, stop.get_token(), readsStopped),
                   DatasetError);
      EXPECT_EQ(countArmed(folder / "metrics.db"), 2 * kEach);
    } else {
      const DatasetDatabases databases =
          buildDatasetDatabases(dataset, stop.get_token(), readsStopped);
      EXPECT_EQ(countArmed(folder / "metrics.db"), 0);
      EXPECT_EQ(databases.metrics->read([](SQLite::Database& db) {
        return db.execAndGet("PRAGMA integrity_check").getString();
      }),
                "ok");
      EXPECT_GT(databases.metrics->read([](SQLite::Database& db) {
        return db.execAndGet("SELECT COUNT(*) FROM ZMETRIC").getInt();
      }),
                0);
    }
    // Nothing but the removal is said: a stop is no failure.
    EXPECT_EQ(sink->messages("Dataset"), std::vector<std::string>{removing});
    Log::setSink(nullptr);
  }
}

// The sample snapshot changed by `sql`, as the bytes of a database file.
std::string changedSnapshot(const std::string& sql) {
  testing::TempDir dir;
  testing::writeFile(dir / "metrics.db", testing::datasetSamples().metricsSnapshot);
  {
    SQLite::Database db((dir / "metrics.db").string(), SQLite::OPEN_READWRITE);
    db.exec(sql);
  }
  return testing::readFile(dir / "metrics.db");
}

// What the dashboard sums of a metrics database, as one line.
std::string figures(const fs::path& database) {
  SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
  return db
      .execAndGet(
          "SELECT count(*) || ' rows, ' || total(ZBYTESFROMCACHETOCLIENT) || ' bytes' "
          "FROM ZMETRIC")
      .getString();
}

// A trigger on the bookkeeping table the migration records its steps in, stored with `type`.
std::string bookkeepingTrigger(const std::string& type, const std::string& body) {
  return "CREATE TABLE schema_migrations (identifier TEXT NOT NULL PRIMARY KEY); CREATE TRIGGER "
         "armed AFTER INSERT ON schema_migrations BEGIN " +
         body + "; END; PRAGMA writable_schema = ON; UPDATE sqlite_schema SET type = '" + type +
         "' WHERE name = 'armed'";
}

// An extra table whose CHECK holds an IN list of `terms` terms, stored as it is (SQLite would
// take a minute to create it).
std::string hugeCheck(int terms) {
  std::string sql = "CREATE TABLE h (x CHECK (x IN (0";
  for (int i = 1; i < terms; ++i) sql += ",0";
  return "PRAGMA writable_schema = ON; INSERT INTO sqlite_schema VALUES ('table', 'h', 'h', 0, '" +
         sql + ")))')";
}

// Three extra tables, each within the bound of one entry, together past the schema's.
std::string tablesNearTheBound() {
  std::string sql;
  for (int i = 0; i < 3; ++i) {
    sql += "CREATE TABLE near" + std::to_string(i) + " (x DEFAULT '" + std::string(99'000, 'x') +
           "'); ";
  }
  return sql;
}

struct SnapshotCase {
  const char* label;
  std::string snapshot;
  const char* refusal;  // the reason given, or nothing when the dataset opens
};

// A snapshot runs nothing of its own, whatever the spelling of its entries: it opens with the
// sample's very figures and no view or trigger left, or is refused with a reason that names the
// cause, its file untouched; either way nothing of it fired.
TEST(DatasetDatabases, ASnapshotRunsNothingOfItsOwn) {
  const std::string multiply =
      "UPDATE ZMETRIC SET ZBYTESFROMCACHETOCLIENT = ZBYTESFROMCACHETOCLIENT * 1000000";
  const std::string writeRows =
      "INSERT INTO ZMETRIC (ZBYTESFROMCACHETOCLIENT) WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
      "SELECT x + 1 FROM n LIMIT 1000) SELECT length(zeroblob(1000)) FROM n";
  const std::vector<SnapshotCase> cases = {
      {"a trigger typed TRIGGER", changedSnapshot(bookkeepingTrigger("TRIGGER", multiply)),
       nullptr},
      {"a trigger typed Trigger that writes rows",
       changedSnapshot(bookkeepingTrigger("Trigger", writeRows)), nullptr},
      {"a VIEW in capitals",
       changedSnapshot("CREATE VIEW Shown AS SELECT * FROM ZMETRIC; PRAGMA writable_schema = ON; "
                       "UPDATE sqlite_schema SET type = 'VIEW' WHERE name = 'Shown'"),
       nullptr},
      {"an expression index and a CHECK on ZMETRIC, the dashboard's index missing",
       changedSnapshot("DROP INDEX Z_Metric_creationDate; CREATE INDEX e ON ZMETRIC "
                       "(ZBYTESFROMCACHETOCLIENT * 2) WHERE ZBYTESDROPPED >= 0; ALTER TABLE "
                       "ZMETRIC ADD COLUMN ZCHECKED INTEGER CHECK (ZCHECKED IS NULL)"),
       nullptr},
      {"a trigger typed as a table", changedSnapshot(bookkeepingTrigger("table", multiply)),
       "an entry of the metrics snapshot's schema is not what its type says: armed"},
      {"a computed column in ZMETRIC",
       changedSnapshot("ALTER TABLE ZMETRIC ADD COLUMN ZHEX AS (hex(zeroblob(300000000)))"),
       "ZMETRIC in the metrics snapshot has a computed column: ZHEX"},
      {"a CHECK of 20 million terms", changedSnapshot(hugeCheck(20'000'000)),
       "an entry of the metrics snapshot's schema is larger than 4194304 bytes"},
      {"a CHECK of 100000 terms", changedSnapshot(hugeCheck(100'000)),
       "an entry of the metrics snapshot's schema holds more than 100000 bytes of SQL: h"},
      {"entries within the bound of one, together past the schema's",
       changedSnapshot(tablesNearTheBound()),
       "the metrics snapshot's schema is larger than 1000 entries or 262144 bytes"},
      {"a virtual table",
       changedSnapshot("PRAGMA writable_schema = ON; INSERT INTO sqlite_schema VALUES ('table', "
                       "'f', 'f', 0, 'CREATE VIRTUAL TABLE f USING fts5(x)')"),
       "the metrics snapshot holds a virtual table: f"},
      {"an expression index on the bookkeeping table",
       changedSnapshot("CREATE TABLE schema_migrations (identifier TEXT NOT NULL PRIMARY KEY); "
                       "CREATE INDEX e ON schema_migrations (length(hex(zeroblob(3000000))))"),
       "schema_migrations in the metrics snapshot is not this system's own: e"},
      {"a bookkeeping table with a CHECK",
       changedSnapshot("CREATE TABLE schema_migrations (identifier TEXT NOT NULL PRIMARY KEY "
                       "CHECK (length(hex(zeroblob(3000000))) > 0))"),
       "schema_migrations in the metrics snapshot is not this system's own: schema_migrations"},
  };
  testing::TempDir dir;
  testing::writeFile(dir / "sample.db", testing::datasetSamples().metricsSnapshot);
  const std::string sampleFigures = figures(dir / "sample.db");
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    const fs::path folder = dir / "dataset";
    fs::remove_all(folder);
    testing::writeRawZip(dir / "armed.zip", {{"metrics.db", test.snapshot}});
    const UnpackedDataset dataset =
        unpackDataset(dir / "armed.zip", folder, std::uintmax_t{1} << 30);
    const auto readsStopped = std::make_shared<std::atomic<bool>>(false);
    if (test.refusal) {
      try {
        (void)buildDatasetDatabases(dataset, {}, readsStopped);
        ADD_FAILURE() << "opened";
      } catch (const DatasetError& error) {
        EXPECT_STREQ(error.what(), test.refusal);
      }
      EXPECT_TRUE(testing::readFile(folder / "metrics.db") == test.snapshot) << "written to";
      continue;
    }
    const DatasetDatabases databases = buildDatasetDatabases(dataset, {}, readsStopped);
    EXPECT_EQ(databases.metrics->read([](SQLite::Database& db) {
      return db
          .execAndGet(
              "SELECT count(*) FROM sqlite_schema WHERE lower(type) IN ('view', "
              "'trigger')")
          .getInt();
    }),
              0);
    EXPECT_EQ(figures(folder / "metrics.db"), sampleFigures);
    EXPECT_EQ(databases.metrics->read([](SQLite::Database& db) {
      return db.execAndGet("SELECT count(*) FROM schema_migrations").getInt();
    }),
              2)
        << "the migration ran";
  }
}

}  // namespace
}  // namespace tarnwell
