#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "data/queries/date_filter.h"
#include "data/store/connection_pool.h"
#include "data/store/reference_time.h"

namespace tarnwell {

// Figures over the ZMETRIC rows of one metrics database. Every operation is one blocking read
// and throws the database error (SQLite::Exception) when its query fails.
class MetricsRepository {
 public:
  struct VolumeStats {
    int64_t bytesTotal = 0;
    int64_t bytesFromCache = 0;
    int64_t bytesFromOrigin = 0;
    int64_t bytesFromPeers = 0;
    int64_t bytesFromParents = 0;
    int64_t bytesPurged = 0;
    int64_t bytesToClients = 0;
    int64_t bytesToChildren = 0;
    int64_t bytesToPeers = 0;
    bool operator==(const VolumeStats&) const = default;
  };

  struct CacheEfficiency {
    int64_t bytesFromCache = 0;
    int64_t bytesTotal = 0;
    double efficiency = 0;  // percent, 0 to 100
    int pressure = 0;       // 0, 20, 40, 60, 80 or 100
    bool operator==(const CacheEfficiency&) const = default;
  };

  struct PeakThroughput {
    int64_t bytesIn15Min = 0;
    double gbps = 0;
    bool operator==(const PeakThroughput&) const = default;
  };

  struct TrafficDataPoint {
    Instant date;  // start of the bucket
    int64_t bytesFromCache = 0;
    int64_t bytesFromOrigin = 0;
    int64_t bytesFromPeers = 0;
    int64_t bytesTotal = 0;
    bool operator==(const TrafficDataPoint&) const = default;
  };

  using DateRange = tarnwell::DateRange;

  // Request counters of the newest ZMETRIC row (the monitoring tool's "latest hour").
  struct LatestHourStats {
    int64_t requestsRejected = 0;
    int64_t requestsTotal = 0;
    bool operator==(const LatestHourStats&) const = default;
  };

  // The three all-rows figures the exporter serves.
  struct OverallFigures {
    VolumeStats volume;
    CacheEfficiency efficiency;
    PeakThroughput peak;
    bool operator==(const OverallFigures&) const = default;
  };

  explicit MetricsRepository(ConnectionPool& db) : db_(&db) {}

  // Windows are half-open: start included, end excluded; no bound means all rows on that side.
  [[nodiscard]] VolumeStats getTotalVolume(std::optional<Instant> from = std::nullopt,
                                           std::optional<Instant> to = std::nullopt) const;
  [[nodiscard]] CacheEfficiency getCacheEfficiency(std::optional<Instant> from = std::nullopt,
                                                   std::optional<Instant> to = std::nullopt) const;
  [[nodiscard]] PeakThroughput getPeakThroughput(std::optional<Instant> from = std::nullopt,
                                                 std::optional<Instant> to = std::nullopt) const;
  // Exactly expectedPoints points, intervalSeconds apart from `from`; empty buckets are zero.
  [[nodiscard]] std::vector<TrafficDataPoint> getTrafficByInterval(Instant from, Instant to,
                                                                   int intervalSeconds,
                                                                   int expectedPoints) const;
  [[nodiscard]] DateRange getDateRange() const;
  // getTotalVolume, getCacheEfficiency and getPeakThroughput without a window, read in one pass.
  // Empty when a stored value keeps that pass from matching those reads exactly (see
  // foldMetricTotals): ask them one by one then.
  [[nodiscard]] std::optional<OverallFigures> getOverallFigures() const;
  // Zeros when the table has no rows.
  [[nodiscard]] LatestHourStats getLatestHourStats() const;

 private:
  ConnectionPool* db_;
};

}  // namespace tarnwell
