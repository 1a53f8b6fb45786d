#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data/store/connection_pool.h"

namespace tarnwell {

// What one metrics database copy added to ZMETRIC.
struct MetricsImportResult {
  int64_t added = 0;
  int64_t skipped = 0;    // rows whose Z_PK was already stored
  int64_t processed = 0;  // rows read from the source
  std::vector<std::string> tableNames;
};

// Copies the ZMETRIC rows of the snapshot at `path` into `metricsPool` in one transaction; with
// `filterRecentOnly`, only rows from five minutes before the newest stored row (the last 90 days
// when none is stored). Throws ImportError, or the error of the newest-row read.
MetricsImportResult importMetricsFile(const std::filesystem::path& path, bool filterRecentOnly,
                                      ConnectionPool& metricsPool);

}  // namespace tarnwell
