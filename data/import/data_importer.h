#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/import/import_result.h"
#include "data/import/log_export_source.h"
#include "data/import/metrics_import.h"
#include "data/store/connection_pool.h"

namespace tarnwell {

class DatabaseManager;
struct LogImportResult;

// Imports log exports and metrics snapshots into the shared databases, one file at a time.
// Calls on one importer are serialized.
class DataImporter {
 public:
  static constexpr int kBatchSize = 5000;

  // Works on DatabaseManager::shared(), opened on first use.
  DataImporter() = default;
  // Works on `manager` (tests inject their own).
  explicit DataImporter(DatabaseManager& manager) : manager_(&manager) {}
  DataImporter(const DataImporter&) = delete;
  DataImporter& operator=(const DataImporter&) = delete;

  // All log files first, then all metrics files; never fails as a whole: each failing file is
  // logged and counted in ImportResult::errors. `metricsWindow` applies to metrics files.
  ImportResult runImport(const std::vector<std::filesystem::path>& logFiles,
                         const std::vector<std::filesystem::path>& metricsFiles,
                         const MetricsImportWindow& metricsWindow);

  // Imports one log export into `target` (a migrated logs database) instead of the shared one;
  // nothing is written to the shared databases.
  ImportResult importLogs(const std::filesystem::path& file, ConnectionPool& target);
  // The same from a source that need not be a file.
  ImportResult importLogs(const LogExportSource& source, ConnectionPool& target);

  [[nodiscard]] int batchSize() const { return kBatchSize; }
  [[nodiscard]] ConnectionPool* targetLogsPool() const { return targetLogsPool_; }

 private:
  ImportResult run(const std::vector<std::filesystem::path>& logFiles,
                   const std::vector<std::filesystem::path>& metricsFiles,
                   const MetricsImportWindow& metricsWindow);
  [[nodiscard]] DatabaseManager& manager() const;
  [[nodiscard]] ConnectionPool& logsPool() const;

  void recordLogImport(const std::filesystem::path& sourceFile, const LogImportResult& file);
  void recordMetricsImport(const std::filesystem::path& sourceFile,
                           const MetricsImportResult& file);
  void logImportSummary(const ImportResult& result);

  std::mutex serial_;
  DatabaseManager* manager_ = nullptr;
  ConnectionPool* targetLogsPool_ = nullptr;
  const LogExportSource* targetSource_ = nullptr;
};

}  // namespace tarnwell
