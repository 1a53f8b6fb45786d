#pragma once

#include <cstdint>
#include <optional>

namespace SQLite {  // NOLINT(readability-identifier-naming): the library's namespace
class Database;
}  // namespace SQLite

namespace tarnwell {

// The all-rows sums behind the volume, efficiency and peak figures of ZMETRIC.
struct MetricTotals {
  int64_t total = 0;
  int64_t cache = 0;
  int64_t origin = 0;
  int64_t peers = 0;
  int64_t parents = 0;
  int64_t purged = 0;
  int64_t toClients = 0;
  int64_t toChildren = 0;
  int64_t toPeers = 0;
  int maxPressure = 0;          // 0 without rows
  int64_t peakBucketBytes = 0;  // largest total of one 900-second bucket, 0 without rows
  bool operator==(const MetricTotals&) const = default;
};

// Reads every ZMETRIC row once, through an aggregate SQL function that lives only for this call.
// Empty when a row holds what SQL's own arithmetic would treat otherwise than exact sums of whole
// non-negative numbers do (another type, a negative count, a sum beyond 64 bits, a time that
// cannot be bucketed): the per-figure queries then give the exact answer or the database's error.
// Throws the database error when the table cannot be read.
[[nodiscard]] std::optional<MetricTotals> foldMetricTotals(SQLite::Database& db);

}  // namespace tarnwell
