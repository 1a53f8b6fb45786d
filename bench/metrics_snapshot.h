#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tarnwell::bench {

struct MetricsSnapshotOptions {
  int days = 30;
  // Rows spread evenly over the days; hourly rows (days × 24) when not given.
  std::optional<int64_t> rows;
  uint64_t seed = 1;
  std::chrono::system_clock::time_point end = std::chrono::system_clock::now();
  int utcOffsetMinutes = 60;
};

// Writes a copy of the caching service's Core Data metrics store: ZMETRIC with its 40 columns
// (Core Data order: keys first, then attributes by name) and the store's bookkeeping tables.
// Counters follow the site's day: cache, origin, parent and peer bytes with their replies and
// requests, occasional purges and rare requests rejected for lack of space. The newest row is
// at most `end`. Replaces an existing file; returns the number of rows.
int64_t writeMetricsSnapshot(const std::filesystem::path& path,
                             const MetricsSnapshotOptions& options);

}  // namespace tarnwell::bench
