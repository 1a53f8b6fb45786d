/*
 * Builds the two migrators that create and evolve logs.db and metrics.db, each an ordered list of
 * named SQL steps registered on a Migrator. The ZMETRIC table's CREATE statement is generated from
 * metricColumns(), so the column list that callers read and the table that gets created always
 * match. Each step names the statements it runs, and the logs migrator's last step also passes a
 * CreatedTable description of its table's name and columns. Every CREATE except the config table's
 * uses IF NOT EXISTS, so those steps also succeed over a file that already holds their objects.
 */
#include "data/store/schema.h"

#include "data/store/config_store.h"

namespace tarnwell::schema {

// Built once on the first call, as a function-local static, and then returned by reference. Z_PK
// comes first and ZCREATIONDATE last, and createMetricTable picks types by these two exact names,
// so renaming either changes the generated column type.
const std::vector<std::string>& metricColumns() {
  static const std::vector<std::string> columns = {
      "Z_PK",
      "Z_ENT",
      "Z_OPT",
      "ZBYTESDROPPED",
      "ZBYTESFROMCACHETOCHILD",
      "ZBYTESFROMCACHETOCLIENT",
      "ZBYTESFROMCACHETOPEER",
      "ZBYTESFROMORIGINTOCHILD",
      "ZBYTESFROMORIGINTOCLIENT",
      "ZBYTESFROMORIGINTOPEER",
      "ZBYTESFROMPARENTTOCHILD",
      "ZBYTESFROMPARENTTOCLIENT",
      "ZBYTESFROMPARENTTOPEER",
      "ZBYTESFROMPEERTOCHILD",
      "ZBYTESFROMPEERTOCLIENT",
      "ZBYTESIMPORTEDBYHTTP",
      "ZBYTESIMPORTEDBYXPC",
      "ZBYTESPURGEDTOTAL",
      "ZBYTESPURGEDYOUNGERTHAN1DAY",
      "ZBYTESPURGEDYOUNGERTHAN30DAYS",
      "ZBYTESPURGEDYOUNGERTHAN7DAYS",
      "ZIMPORTSBYHTTP",
      "ZIMPORTSBYXPC",
      "ZPERIOD",
      "ZREPLIESFROMCACHETOCHILD",
      "ZREPLIESFROMCACHETOCLIENT",
      "ZREPLIESFROMCACHETOPEER",
      "ZREPLIESFROMORIGINTOCHILD",
      "ZREPLIESFROMORIGINTOCLIENT",
      "ZREPLIESFROMORIGINTOPEER",
      "ZREPLIESFROMPARENTTOCHILD",
      "ZREPLIESFROMPARENTTOCLIENT",
      "ZREPLIESFROMPARENTTOPEER",
      "ZREPLIESFROMPEERTOCHILD",
      "ZREPLIESFROMPEERTOCLIENT",
      "ZREQUESTSFROMCHILD",
      "ZREQUESTSFROMCLIENT",
      "ZREQUESTSFROMPEER",
      "ZREQUESTSREJECTEDFORNOSPACE",
      "ZCREATIONDATE",
  };
  return columns;
}

namespace {

// Writes one line per column, with the type chosen by name: Z_PK becomes INTEGER PRIMARY KEY,
// ZCREATIONDATE becomes TIMESTAMP and every other column INTEGER.
std::string createMetricTable() {
  std::string sql = "CREATE TABLE IF NOT EXISTS ZMETRIC (\n";
  const auto& columns = metricColumns();
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string& name = columns[i];
    const char* type = name == "Z_PK"            ? "INTEGER PRIMARY KEY"
                       : name == "ZCREATIONDATE" ? "TIMESTAMP"
                                                 : "INTEGER";
    // The comma is left off only the last column. With 40 columns, i = 39 makes i + 1 equal the
    // size, so that line ends in "\n" alone and the statement stays valid SQL.
    sql += "    " + name + " " + type + (i + 1 < columns.size() ? ",\n" : "\n");
  }
  return sql + ")";
}

}  // namespace

Migrator logsMigrator() {
  Migrator migrator;
  // Three tables and four indexes on the log columns that the views and queries filter or group
  // by. request_id is UNIQUE, so a second row with the same non-null request id is rejected.
  migrator.registerStep(
      "v1_create_tables",
      {R"(CREATE TABLE IF NOT EXISTS log_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp DOUBLE NOT NULL,
    request_id TEXT UNIQUE,
    process_id INTEGER,
    thread_id INTEGER,
    event_type TEXT,
    url TEXT,
    client_ip TEXT,
    client_port INTEGER,
    server_ip TEXT,
    server_port INTEGER,
    bytes_transferred INTEGER,
    response_code INTEGER,
    user_agent TEXT,
    device_model TEXT,
    os_version TEXT,
    asset_namespace TEXT,
    cache_status TEXT,
    client_type TEXT,
    patch_number TEXT,
    raw_message TEXT
))",
       R"(CREATE TABLE IF NOT EXISTS mac_models (
    model_identifier TEXT PRIMARY KEY,
    marketing_name TEXT NOT NULL,
    cpu_type TEXT,
    release_year INTEGER
))",
       R"(CREATE TABLE IF NOT EXISTS mobile_devices (
    model_identifier TEXT PRIMARY KEY,
    marketing_name TEXT NOT NULL
))",
       "CREATE INDEX IF NOT EXISTS idx_log_entries_timestamp ON log_entries(timestamp)",
       "CREATE INDEX IF NOT EXISTS idx_log_entries_event_type ON log_entries(event_type)",
       "CREATE INDEX IF NOT EXISTS idx_log_entries_device_model ON log_entries(device_model)",
       "CREATE INDEX IF NOT EXISTS idx_log_entries_client_type ON log_entries(client_type)"});
  // Both views count only rows whose event_type is 'Response'. They total bytes_transferred per
  // device and client type, and per client address with the number of distinct devices.
  migrator.registerStep("v2_create_views", {R"(CREATE VIEW IF NOT EXISTS traffic_by_device AS
SELECT device_model, client_type, COUNT(*) as request_count, SUM(bytes_transferred) as total_bytes
FROM log_entries
WHERE event_type = 'Response'
GROUP BY device_model, client_type)",
                                            R"(CREATE VIEW IF NOT EXISTS traffic_by_client AS
SELECT client_ip, COUNT(*) as request_count, SUM(bytes_transferred) as total_bytes, COUNT(DISTINCT device_model) as device_count
FROM log_entries
WHERE event_type = 'Response'
GROUP BY client_ip)"});
  // Each import adds a row here. lastImportEndTimestamp reads date_range_end, as text, from the
  // newest row with records_added above zero, to choose where the next log export starts.
  migrator.registerStep("v3_create_database_updates",
                        {R"(CREATE TABLE IF NOT EXISTS database_updates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    update_timestamp TEXT NOT NULL,
    source_file TEXT,
    records_processed INTEGER,
    records_added INTEGER,
    duplicates_skipped INTEGER,
    date_range_start TEXT,
    date_range_end TEXT,
    notes TEXT
))"});
  // A build that recorded no steps may have made the table already; its values are kept.
  migrator.registerStep("v4_create_config",
                        {"CREATE TABLE config (key TEXT PRIMARY KEY, value TEXT)",
                         "INSERT OR IGNORE INTO config (key, value) VALUES ('importInterval', '" +
                             std::string(*config_keys::kImportInterval.defaultText) + "')"},
                        Migrator::CreatedTable{"config", {"key", "value"}});
  return migrator;
}

// The ZMETRIC table comes from the generated DDL, with an index on ZCREATIONDATE for queries by
// time.
Migrator metricsMigrator() {
  Migrator migrator;
  migrator.registerStep(
      "v1_create_tables",
      {createMetricTable(),
       "CREATE INDEX IF NOT EXISTS Z_Metric_creationDate ON ZMETRIC (ZCREATIONDATE COLLATE BINARY "
       "ASC)"});
  // This database_updates has table_name in place of the logs database's date_range_start and
  // date_range_end columns.
  migrator.registerStep("v2_create_database_updates",
                        {R"(CREATE TABLE IF NOT EXISTS database_updates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    update_timestamp TEXT NOT NULL,
    source_file TEXT,
    records_processed INTEGER,
    records_added INTEGER,
    duplicates_skipped INTEGER,
    table_name TEXT,
    notes TEXT
))"});
  return migrator;
}

}  // namespace tarnwell::schema
