#include "app/datasets/dataset_databases.h"

#include "data/import/data_importer.h"
#include "data/store/database_manager.h"
#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCategory = "Dataset";

std::unique_ptr<ConnectionPool> openMigrated(const fs::path& file,
                                             void (*migrate)(ConnectionPool&)) {
  auto pool = std::make_unique<ConnectionPool>(file, ConnectionPool::Access::ReadWriteCreate);
  migrate(*pool);
  return pool;
}

void importLogExport(const fs::path& logFile, ConnectionPool& logs) {
  Log::info(kCategory, strformat("Importing logs from %s", logFile.filename().c_str()));
  DataImporter importer;
  const ImportResult result = importer.importLogs(logFile, logs);
  Log::info(kCategory,
            strformat("Log import: %lld entries", static_cast<long long>(result.logsImported)));
}

std::unique_ptr<ConnectionPool> openSnapshotCopy(const fs::path& snapshot, const fs::path& copy) {
  fs::copy_file(snapshot, copy, fs::copy_options::overwrite_existing);
  return openMigrated(copy, DatabaseManager::migrateMetricsDatabase);
}

}  // namespace

std::optional<DatasetDatabases> buildDatasetDatabases(const UnpackedDataset& dataset) {
  DatasetDatabases databases;
  try {
    databases.logs = openMigrated(dataset.folder / "logs.db", DatabaseManager::migrateLogsDatabase);
  } catch (const std::exception& error) {
    Log::error(kCategory, strformat("Failed to create temp logs DB: %s", error.what()));
    return std::nullopt;
  }
  if (dataset.logFile) importLogExport(*dataset.logFile, *databases.logs);

  const fs::path metricsFile = dataset.folder / "metrics.db";
  if (dataset.metricsFile) {
    try {
      databases.metrics = openSnapshotCopy(*dataset.metricsFile, metricsFile);
    } catch (const std::exception& error) {
      Log::error(kCategory, strformat("Failed to open metrics DB: %s", error.what()));
      return std::nullopt;
    }
  } else {
    try {
      databases.metrics = openMigrated(metricsFile, DatabaseManager::migrateMetricsDatabase);
    } catch (const std::exception& error) {
      Log::error(kCategory, strformat("Failed to create empty metrics DB: %s", error.what()));
      return std::nullopt;
    }
  }
  return databases;
}

}  // namespace tarnwell
