/*
 * Generates synthetic inputs with the bench generators, imports them with DataImporter into a
 * store in a temporary folder, and checks that the store holds exactly what the generator meant.
 * For log exports, the generator's kept rows are collected first, then the written export is
 * imported and each stored row is compared field by field. For a metrics snapshot, SQL EXCEPT in
 * both directions shows that the imported table and its source hold the same rows over the
 * schema's metric columns.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bench/log_export_writer.h"
#include "bench/metrics_snapshot.h"
#include "data/import/data_importer.h"
#include "data/store/database_manager.h"
#include "data/store/schema.h"
#include "tests/support/temp_dir.h"

namespace tarnwell::bench {
namespace {

using testing::TempDir;

// Fixed end instant, so every generated span and timestamp is reproducible.
const auto kEnd = std::chrono::system_clock::time_point(std::chrono::seconds(1710000000));

// Maps SQL NULL to nullopt, so an absent value in a stored row differs from an empty string when
// compared with a KeptRow's optional fields.
std::optional<std::string> text(SQLite::Statement& row, const char* column) {
  const SQLite::Column value = row.getColumn(column);
  if (value.isNull()) return std::nullopt;
  return value.getString();
}

std::optional<int64_t> integer(SQLite::Statement& row, const char* column) {
  const SQLite::Column value = row.getColumn(column);
  if (value.isNull()) return std::nullopt;
  return value.getInt64();
}

// The importer must store exactly the rows the generator says it keeps: the first kept entry of
// each request, with the details of its received-request line. Holds for both export forms.
TEST(GeneratedImportTest, ImporterStoresExactlyTheKeptRows) {
  for (const auto format : {ExportFormat::ndjson, ExportFormat::jsonArray}) {
    TempDir dir;
    LogGeneratorOptions options;
    options.lines = 30000;
    options.days = 5;
    options.seed = 21;
    options.end = kEnd;
    // Keyed by request id; emplace keeps the first entry when an id repeats, and keptEntries
    // counts every kept entry, so their difference is the number of duplicates the importer must
    // skip.
    std::map<std::string, KeptRow> expected;
    int64_t keptEntries = 0;
    {
      // Scoped, so this pass ends before the export is written; the check depends on the same
      // options yielding the same lines again inside writeLogExport.
      LogGenerator generator(options);
      while (!generator.done()) {
        const GeneratedLine& line = generator.next();
        if (!line.kept) continue;
        ++keptEntries;
        expected.emplace(line.kept->requestId, *line.kept);
      }
    }
    writeLogExport(options, format, dir / "export", std::nullopt);

    // The manager's store lives in the temporary folder, which is where logs.db and metrics.db are
    // opened afterwards.
    DatabaseManager manager(dir.path(), std::nullopt);
    DataImporter importer(manager);
    const ImportResult result =
        importer.runImport({dir / "export"}, {}, MetricsImportWindow::all());
    EXPECT_EQ(result.errors, 0);
    EXPECT_EQ(result.logsImported, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(result.duplicatesSkipped, keptEntries - static_cast<int64_t>(expected.size()));

    SQLite::Database db((dir / "logs.db").string());
    SQLite::Statement rows(db, "SELECT * FROM log_entries");
    size_t compared = 0;
    while (rows.executeStep()) {
      const std::string requestId = rows.getColumn("request_id").getString();
      const auto found = expected.find(requestId);
      // ASSERT stops at an unknown id, since the field checks below would otherwise dereference
      // the end iterator.
      ASSERT_NE(found, expected.end()) << requestId;
      const KeptRow& row = found->second;
      // Times are compared as doubles with a tolerance of 10 microseconds.
      EXPECT_NEAR(rows.getColumn("timestamp").getDouble(), row.timestamp, 1e-5);
      EXPECT_EQ(integer(rows, "process_id"), row.processId);
      EXPECT_EQ(integer(rows, "thread_id"), row.threadId);
      EXPECT_EQ(text(rows, "event_type"), row.eventType);
      EXPECT_EQ(text(rows, "url"), row.url);
      EXPECT_EQ(text(rows, "client_ip"), row.clientIp);
      EXPECT_EQ(integer(rows, "client_port"), row.clientPort);
      EXPECT_EQ(integer(rows, "bytes_transferred"), row.bytesTransferred);
      EXPECT_EQ(integer(rows, "response_code"), row.responseCode);
      EXPECT_EQ(text(rows, "user_agent"), row.userAgent);
      EXPECT_EQ(text(rows, "device_model"), row.deviceModel);
      EXPECT_EQ(text(rows, "os_version"), row.osVersion);
      EXPECT_EQ(text(rows, "asset_namespace"), row.assetNamespace);
      EXPECT_EQ(text(rows, "cache_status"), row.cacheStatus);
      EXPECT_EQ(text(rows, "client_type"), row.clientType);
      EXPECT_EQ(text(rows, "raw_message"), row.rawMessage);
      ++compared;
    }
    // Each stored row matched an expected id, and the count equals the number of expected ids, so
    // the two sets of rows agree.
    EXPECT_EQ(compared, expected.size());
  }
}

// A 20-day snapshot has one row per hour, 20 × 24 = 480, and each row must be processed and
// imported.
TEST(GeneratedImportTest, ImporterCopiesEveryMetricsRowWithItsValues) {
  TempDir dir;
  MetricsSnapshotOptions options;
  options.days = 20;
  options.seed = 4;
  options.end = kEnd;
  writeMetricsSnapshot(dir / "source.db", options);

  DatabaseManager manager(dir.path(), std::nullopt);
  DataImporter importer(manager);
  const ImportResult result =
      importer.runImport({}, {dir / "source.db"}, MetricsImportWindow::all());
  EXPECT_EQ(result.errors, 0);
  EXPECT_EQ(result.metricsProcessed, 480);
  EXPECT_EQ(result.metricsImported, 480);

  // Joins the schema's column names with commas, giving a list such as "A, B, C" for both SELECTs.
  std::string columns;
  for (const std::string& column : schema::metricColumns()) {
    columns += (columns.empty() ? "" : ", ") + column;
  }
  SQLite::Database db((dir / "metrics.db").string());
  // Attaching the source lets one query read both the imported table (main) and the source table.
  db.exec("ATTACH DATABASE '" + (dir / "source.db").string() + "' AS source");
  // Counts the rows of one table that have no equal row over the listed columns in the other; zero
  // in both directions is required.
  const auto differing = [&](const std::string& from, const std::string& minus) {
    return db
        .execAndGet("SELECT COUNT(*) FROM (SELECT " + columns + " FROM " + from +
                    " EXCEPT SELECT " + columns + " FROM " + minus + ")")
        .getInt64();
  };
  EXPECT_EQ(differing("main.ZMETRIC", "source.ZMETRIC"), 0);
  EXPECT_EQ(differing("source.ZMETRIC", "main.ZMETRIC"), 0);
}

}  // namespace
}  // namespace tarnwell::bench
