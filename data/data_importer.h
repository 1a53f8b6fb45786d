#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "data/connection_pool.h"
#include "data/import_result.h"

namespace tarnwell {

// Imports log exports and metrics snapshots into the shared databases, one file at a time.
// Calls on one importer are serialized.
class DataImporter {
 public:
  static constexpr int kBatchSize = 5000;

  DataImporter() = default;
  DataImporter(const DataImporter&) = delete;
  DataImporter& operator=(const DataImporter&) = delete;

  // All log files first, then all metrics files; never fails as a whole: each failing file is
  // logged and counted in ImportResult::errors. filterRecentOnly applies to metrics files.
  ImportResult runImport(const std::vector<std::filesystem::path>& logFiles,
                         const std::vector<std::filesystem::path>& metricsFiles,
                         bool filterRecentOnly);

  // Imports one log export into `target` (a migrated logs database) instead of the shared one.
  ImportResult importLogs(const std::filesystem::path& file, ConnectionPool& target);

  [[nodiscard]] int batchSize() const { return kBatchSize; }
  [[nodiscard]] ConnectionPool* targetLogsPool() const { return targetLogsPool_; }

 private:
  std::mutex serial_;
  ConnectionPool* targetLogsPool_ = nullptr;
};

}  // namespace tarnwell
