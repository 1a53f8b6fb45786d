/*
 * Tests the settings kept in the config table of logs.db and the readers that interpret them. The
 * fixture tests go through DatabaseManager's setConfig, getConfig and deleteAllData, then check
 * the files directly with queryInt, so each result is seen as stored on disk and not only through
 * the manager. The ConfigStore tests need no database: storeOf builds a store from a plain
 * key-to-text map, and each case checks how switchOn, number, text or stored read one row or its
 * absence.
 */
#include "data/store/config_store.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "data/store/database_manager.h"
#include "tests/data/support/config_rows.h"
#include "tests/data/support/database_fixture.h"

namespace tarnwell {
namespace {

using ::testing::ElementsAre;
using testing::LogCapture;
using testing::queryInt;
using testing::storeOf;
using testing::TempDir;

// dir_ is declared before manager_, so the folder exists when the manager is built in it and is
// removed only after the manager is destroyed.
class ConfigTable : public ::testing::Test {
 protected:
  TempDir dir_;
  DatabaseManager manager_{dir_.path(), std::nullopt};
};

TEST_F(ConfigTable, SetReplacesDeletesAndReadsNullAsNothing) {
  manager_.setConfig("pressureWarning", "60");
  manager_.setConfig("pressureWarning", "75");
  EXPECT_EQ(manager_.getConfig("pressureWarning"), "75");
  // Two rows are the pressureWarning row plus the one importInterval row a fresh database already
  // holds, so the second set replaced the first instead of adding to it.
  EXPECT_EQ(queryInt(dir_ / "logs.db", "SELECT COUNT(*) FROM config"), 2);

  // Clearing a key that was never stored is accepted without throwing.
  manager_.setConfig("neverSet", std::nullopt);
  manager_.setConfig("pressureWarning", std::nullopt);
  EXPECT_EQ(manager_.getConfig("pressureWarning"), std::nullopt);

  manager_.logsPool().write(
      [](SQLite::Database& db) { db.exec("INSERT INTO config VALUES ('nullValue', NULL)"); });
  EXPECT_EQ(manager_.getConfig("nullValue"), std::nullopt);
  EXPECT_EQ(manager_.getConfig("importInterval"), "60");
}

// While another connection holds BEGIN IMMEDIATE, setConfig's write cannot go through, and
// setConfig must absorb the failure and log it.
TEST_F(ConfigTable, AWriteMetByAnotherWriterIsLoggedNotStoredAndNotThrown) {
  SQLite::Database other((dir_ / "logs.db").string(), SQLite::OPEN_READWRITE);
  other.exec("BEGIN IMMEDIATE");
  LogCapture log;
  manager_.setConfig("secretValueKey", "s3cret");
  other.exec("ROLLBACK");

  EXPECT_EQ(manager_.getConfig("secretValueKey"), std::nullopt);
  const auto records = log.sink().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::error);
  // rfind with start 0 matches only at position 0, so this checks that the message begins with the
  // key.
  EXPECT_EQ(records[0].message.rfind("setConfig('secretValueKey') failed: ", 0), 0u);
  // The value must not appear in the log, because the message names only the key.
  EXPECT_EQ(records[0].message.find("s3cret"), std::string::npos);
}

// Data tables in both files are emptied, but config rows survive except lastImportDate.
// schema_migrations keeps its four step rows, so no migration runs again.
TEST_F(ConfigTable, DeleteAllDataKeepsSettingsAndForgetsTheLastImport) {
  manager_.setConfig("lastImportDate", "2026-01-01T00:00:00Z");
  manager_.setConfig("pressureWarning", "70");
  manager_.logsPool().write([](SQLite::Database& db) {
    db.exec("INSERT INTO log_entries (timestamp, request_id) VALUES (1, 'a')");
    db.exec("INSERT INTO mac_models VALUES ('Mac1,1', 'Mac', NULL, NULL)");
    db.exec("INSERT INTO mobile_devices VALUES ('iPhone1,1', 'iPhone')");
    db.exec("INSERT INTO database_updates (update_timestamp) VALUES ('x')");
  });
  manager_.metricsPool().write([](SQLite::Database& db) {
    db.exec("INSERT INTO ZMETRIC (Z_PK, ZCREATIONDATE) VALUES (1, 1)");
    db.exec("INSERT INTO database_updates (update_timestamp) VALUES ('x')");
  });

  LogCapture log;
  manager_.deleteAllData();

  EXPECT_EQ(manager_.getConfig("lastImportDate"), std::nullopt);
  EXPECT_EQ(manager_.getConfig("pressureWarning"), "70");
  EXPECT_EQ(manager_.getConfig("importInterval"), "60");
  for (const char* table : {"log_entries", "mac_models", "mobile_devices", "database_updates"}) {
    EXPECT_EQ(queryInt(dir_ / "logs.db", std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  EXPECT_EQ(queryInt(dir_ / "metrics.db", "SELECT COUNT(*) FROM ZMETRIC"), 0);
  EXPECT_EQ(queryInt(dir_ / "metrics.db", "SELECT COUNT(*) FROM database_updates"), 0);
  EXPECT_EQ(queryInt(dir_ / "logs.db", "SELECT COUNT(*) FROM schema_migrations"), 4);
  EXPECT_THAT(log.sink().messages(),
              ElementsAre("All data deleted from logs and metrics databases"));
}

// With mobile_devices dropped, a logs statement fails and the exception reaches the caller.
// lastImportDate and the metrics row are both still there afterwards.
TEST_F(ConfigTable, DeleteAllDataStopsAtAFailingLogsStatement) {
  manager_.setConfig("lastImportDate", "2026-01-01T00:00:00Z");
  manager_.metricsPool().write([](SQLite::Database& db) {
    db.exec("INSERT INTO ZMETRIC (Z_PK, ZCREATIONDATE) VALUES (1, 1)");
  });
  manager_.logsPool().write([](SQLite::Database& db) { db.exec("DROP TABLE mobile_devices"); });

  EXPECT_THROW(manager_.deleteAllData(), SQLite::Exception);
  EXPECT_EQ(manager_.getConfig("lastImportDate"), "2026-01-01T00:00:00Z");
  EXPECT_EQ(queryInt(dir_ / "metrics.db", "SELECT COUNT(*) FROM ZMETRIC"), 1);
}

// Only the exact text "true" turns a switch on. Case, digits, empty text and a trailing space all
// read as off. A missing row falls back to the key's own default: on for pressure and throughput,
// off for prometheus and nagios.
TEST(ConfigStoreTest, SwitchesReadOnlyTrueAsOnAndMissingRowsAsTheirDefault) {
  const struct {
    const ConfigKey& key;
    std::optional<std::string> stored;
    bool expected;
  } cases[] = {
      {config_keys::kPressureEnabled, std::nullopt, true},
      {config_keys::kThroughputEnabled, std::nullopt, true},
      {config_keys::kPrometheusEnabled, std::nullopt, false},
      {config_keys::kNagiosEnabled, std::nullopt, false},
      {config_keys::kPressureEnabled, "true", true},
      {config_keys::kNagiosEnabled, "true", true},
      {config_keys::kPressureEnabled, "false", false},
      {config_keys::kThroughputEnabled, "TRUE", false},
      {config_keys::kPressureEnabled, "1", false},
      {config_keys::kThroughputEnabled, "", false},
      {config_keys::kPrometheusEnabled, "true ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key.name) + " = " + c.stored.value_or("(missing)"));
    std::map<std::string, std::string> rows;
    // A case with no stored text leaves the key out of the map, which is the missing-row case.
    if (c.stored) rows[std::string(c.key.name)] = *c.stored;
    EXPECT_EQ(storeOf(rows).switchOn(c.key), c.expected);
  }
}

// The whole text must parse as a number: "1e1" gives 10. A leading or trailing space, a comma, a
// word or empty text falls back to the key's default, 0.6 for throughputWarning.
TEST(ConfigStoreTest, NumbersMustFillTheTextElseTheDefaultApplies) {
  const struct {
    std::optional<std::string> stored;
    double expected;
  } cases[] = {
      {std::nullopt, 0.6}, {"6.0", 6.0}, {"1e1", 10.0}, {"", 0.6},
      {" 6", 0.6},         {"6 ", 0.6},  {"6,5", 0.6},  {"fast", 0.6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(missing)"));
    std::map<std::string, std::string> rows;
    if (c.stored) rows["throughputWarning"] = *c.stored;
    EXPECT_DOUBLE_EQ(storeOf(rows).number(config_keys::kThroughputWarning), c.expected);
  }
  // Each key has its own default number; kPressureCritical falls back to 100 when no row exists.
  EXPECT_DOUBLE_EQ(storeOf({}).number(config_keys::kPressureCritical), 100.0);
}

TEST(ConfigStoreTest, TextFallsBackToTheDefaultOrNothing) {
  const auto store = storeOf({{"prometheusPort", "9300"}});
  EXPECT_EQ(store.text(config_keys::kPrometheusPort), "9300");
  EXPECT_EQ(store.text(config_keys::kImportInterval), "60");
  // A key with no row and no default reads as empty text through text(), while stored() returns
  // nothing, which shows that a missing row differs from a row holding empty text.
  EXPECT_EQ(store.text(config_keys::kPrometheusUsername), "");
  EXPECT_EQ(store.stored(config_keys::kPrometheusUsername), std::nullopt);
  EXPECT_EQ(store.stored(config_keys::kPrometheusPort), "9300");
}

}  // namespace
}  // namespace tarnwell
