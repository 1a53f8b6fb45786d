/*
 * Builds SQL text over ZMETRIC from shared per-row byte expressions, runs each query inside one
 * db_->read call and copies the result rows into the repository's structs. The windowed figures
 * append a ZCREATIONDATE filter to their query and bind its values on the same statement.
 * getTrafficByInterval buckets rows in SQL and fills empty buckets in C++. getOverallFigures
 * builds the same structs from the one-pass fold, using the same efficiency and throughput helpers
 * so both paths derive those values alike.
 */
#include "data/queries/metrics_repository.h"

#include <SQLiteCpp/Statement.h>

#include <map>
#include <stdexcept>
#include <string>

#include "data/queries/date_filter.h"
#include "data/queries/metric_totals_fold.h"

namespace tarnwell {
namespace {

// Byte expressions over one ZMETRIC row; a NULL column counts as 0.
const std::string kCache =
    "COALESCE(ZBYTESFROMCACHETOCLIENT, 0) + COALESCE(ZBYTESFROMCACHETOCHILD, 0) + "
    "COALESCE(ZBYTESFROMCACHETOPEER, 0)";
const std::string kOrigin =
    "COALESCE(ZBYTESFROMORIGINTOCLIENT, 0) + COALESCE(ZBYTESFROMORIGINTOCHILD, 0) + "
    "COALESCE(ZBYTESFROMORIGINTOPEER, 0)";
// The service keeps no peer-to-peer column.
const std::string kPeers =
    "COALESCE(ZBYTESFROMPEERTOCLIENT, 0) + COALESCE(ZBYTESFROMPEERTOCHILD, 0)";
const std::string kParents =
    "COALESCE(ZBYTESFROMPARENTTOCLIENT, 0) + COALESCE(ZBYTESFROMPARENTTOCHILD, 0) + "
    "COALESCE(ZBYTESFROMPARENTTOPEER, 0)";
// Each of the eleven byte columns appears once, so a row's total equals cache + origin + peers +
// parents.
const std::string kTotal = kCache + " + " + kOrigin + " + " + kPeers + " + " + kParents;
// The destination expressions regroup the same eleven columns by receiver, so clients + children +
// peers also adds up to the total.
const std::string kToClients =
    "COALESCE(ZBYTESFROMCACHETOCLIENT, 0) + COALESCE(ZBYTESFROMORIGINTOCLIENT, 0) + "
    "COALESCE(ZBYTESFROMPARENTTOCLIENT, 0) + COALESCE(ZBYTESFROMPEERTOCLIENT, 0)";
const std::string kToChildren =
    "COALESCE(ZBYTESFROMCACHETOCHILD, 0) + COALESCE(ZBYTESFROMORIGINTOCHILD, 0) + "
    "COALESCE(ZBYTESFROMPARENTTOCHILD, 0) + COALESCE(ZBYTESFROMPEERTOCHILD, 0)";
const std::string kToPeers =
    "COALESCE(ZBYTESFROMCACHETOPEER, 0) + COALESCE(ZBYTESFROMORIGINTOPEER, 0) + "
    "COALESCE(ZBYTESFROMPARENTTOPEER, 0)";

// SUM over the window, 0 when the window has no rows.
std::string sumOf(const std::string& expression, const std::string& name) {
  // SUM over no rows yields NULL, which COALESCE turns into 0. The alias is the name getColumn
  // reads back. The expression is pasted into SQL text, so only the constants above are passed
  // here.
  return "COALESCE(SUM(" + expression + "), 0) as " + name;
}

// Cache bytes as a share of all bytes, for example 250 of 1000 gives 25.0. A total of 0 gives 0
// instead of a division by zero.
double efficiencyPercent(int64_t cache, int64_t total) {
  return total > 0 ? static_cast<double>(cache) / static_cast<double>(total) * 100.0 : 0.0;
}

// Average rate over one 900-second bucket: 112,500,000,000 bytes × 8 / 900 / 1e9 = 1.0 gigabit per
// second.
double gigabitsPerSecond(int64_t bytesIn15Min) {
  return bytesIn15Min > 0 ? static_cast<double>(bytesIn15Min) * 8 / 900 / 1e9 : 0.0;
}

// Every windowed query appends whereClause to its SQL and then binds the same filter with
// bindDateFilter, so the placeholders and their values stay paired.
DateFilter metricsFilter(std::optional<Instant> from, std::optional<Instant> to) {
  return buildDateFilter("ZCREATIONDATE", from, to);
}

}  // namespace

MetricsRepository::VolumeStats MetricsRepository::getTotalVolume(std::optional<Instant> from,
                                                                 std::optional<Instant> to) const {
  const DateFilter filter = metricsFilter(from, to);
  const std::string sql =
      "SELECT " + sumOf(kTotal, "bytes_total") + ", " + sumOf(kCache, "bytes_from_cache") + ", " +
      sumOf(kOrigin, "bytes_from_origin") + ", " + sumOf(kPeers, "bytes_from_peers") + ", " +
      sumOf(kParents, "bytes_from_parents") + ", " +
      "COALESCE(SUM(COALESCE(ZBYTESPURGEDTOTAL, 0)), 0) as bytes_purged, " +
      sumOf(kToClients, "bytes_to_clients") + ", " + sumOf(kToChildren, "bytes_to_children") +
      ", " + sumOf(kToPeers, "bytes_to_peers") + " FROM ZMETRIC " + filter.whereClause;
  return db_->read([&](SQLite::Database& db) {
    SQLite::Statement query(db, sql);
    bindDateFilter(query, filter);
    VolumeStats stats;
    // An aggregate without GROUP BY still returns one row when no rows match, and its sums read 0
    // through COALESCE; the zeroed struct covers a missing row.
    if (!query.executeStep()) return stats;
    stats.bytesTotal = query.getColumn("bytes_total").getInt64();
    stats.bytesFromCache = query.getColumn("bytes_from_cache").getInt64();
    stats.bytesFromOrigin = query.getColumn("bytes_from_origin").getInt64();
    stats.bytesFromPeers = query.getColumn("bytes_from_peers").getInt64();
    stats.bytesFromParents = query.getColumn("bytes_from_parents").getInt64();
    // Purged bytes come from their own column and are not part of bytes_total.
    stats.bytesPurged = query.getColumn("bytes_purged").getInt64();
    stats.bytesToClients = query.getColumn("bytes_to_clients").getInt64();
    stats.bytesToChildren = query.getColumn("bytes_to_children").getInt64();
    stats.bytesToPeers = query.getColumn("bytes_to_peers").getInt64();
    return stats;
  });
}

MetricsRepository::CacheEfficiency MetricsRepository::getCacheEfficiency(
    std::optional<Instant> from, std::optional<Instant> to) const {
  const DateFilter filter = metricsFilter(from, to);
  // The CASE scores each row by its first true condition, so a row that rejected requests scores
  // 100 even without purges; MAX keeps the worst row in the window.
  const std::string sql = "SELECT " + sumOf(kCache, "bytes_from_cache") + ", " +
                          sumOf(kTotal, "bytes_total") +
                          ", MAX(CASE "
                          "WHEN ZREQUESTSREJECTEDFORNOSPACE > 0 THEN 100 "
                          "WHEN ZBYTESPURGEDYOUNGERTHAN1DAY > 0 THEN 80 "
                          "WHEN ZBYTESPURGEDYOUNGERTHAN7DAYS > 0 THEN 60 "
                          "WHEN ZBYTESPURGEDYOUNGERTHAN30DAYS > 0 THEN 40 "
                          "WHEN ZBYTESPURGEDTOTAL > 0 THEN 20 "
                          "ELSE 0 END) as cache_pressure FROM ZMETRIC " +
                          filter.whereClause;
  return db_->read([&](SQLite::Database& db) {
    SQLite::Statement query(db, sql);
    bindDateFilter(query, filter);
    CacheEfficiency result;
    if (!query.executeStep()) return result;
    result.bytesFromCache = query.getColumn("bytes_from_cache").getInt64();
    result.bytesTotal = query.getColumn("bytes_total").getInt64();
    result.efficiency = efficiencyPercent(result.bytesFromCache, result.bytesTotal);
    const auto pressure = query.getColumn("cache_pressure");
    // MAX has no COALESCE, so it is NULL over zero rows and reads as 0 here.
    result.pressure = pressure.isNull() ? 0 : pressure.getInt();
    return result;
  });
}

MetricsRepository::PeakThroughput MetricsRepository::getPeakThroughput(
    std::optional<Instant> from, std::optional<Instant> to) const {
  // Rows at 1800 s and 2699 s fall in group 2, while a row at 2700 s falls in group 3. The peak is
  // the largest group's summed total, and MAX over no groups becomes 0 through COALESCE.
  const DateFilter filter = metricsFilter(from, to);
  // Buckets are aligned to multiples of 900 s since the reference date, not to the window.
  const std::string sql = "SELECT COALESCE(MAX(bucket_bytes), 0) as peak_bytes FROM (SELECT " +
                          sumOf(kTotal, "bucket_bytes") + " FROM ZMETRIC " + filter.whereClause +
                          " GROUP BY CAST(ZCREATIONDATE / 900 AS INTEGER))";
  return db_->read([&](SQLite::Database& db) {
    SQLite::Statement query(db, sql);
    bindDateFilter(query, filter);
    PeakThroughput result;
    if (!query.executeStep()) return result;
    result.bytesIn15Min = query.getColumn("peak_bytes").getInt64();
    result.gbps = gigabitsPerSecond(result.bytesIn15Min);
    return result;
  });
}

std::vector<MetricsRepository::TrafficDataPoint> MetricsRepository::getTrafficByInterval(
    Instant from, Instant to, int intervalSeconds, int expectedPoints) const {
  // A zero interval would divide by zero in the SQL, and a negative count cannot size the result
  // vector.
  if (intervalSeconds <= 0 || expectedPoints < 0) {
    throw std::invalid_argument("traffic series needs a positive interval and a point count >= 0");
  }
  // Bounds become seconds since the reference date, the unit ZCREATIONDATE is compared and
  // bucketed in.
  const double start = toReferenceSeconds(from);
  const double end = toReferenceSeconds(to);
  const double interval = intervalSeconds;
  const std::string sql =
      "SELECT (CAST((ZCREATIONDATE - ?) / ? AS INTEGER) * ?) + ? as interval_start, " +
      sumOf(kCache, "bytes_from_cache") + ", " + sumOf(kOrigin, "bytes_from_origin") + ", " +
      sumOf(kPeers, "bytes_from_peers") + ", " + sumOf(kTotal, "bytes_total") +
      " FROM ZMETRIC WHERE ZCREATIONDATE >= ? AND ZCREATIONDATE < ? "
      "GROUP BY interval_start ORDER BY interval_start";
  const auto buckets = db_->read([&](SQLite::Database& db) {
    SQLite::Statement query(db, sql);
    int index = 1;
    // Bound in placeholder order: start is subtracted, interval divides, interval multiplies,
    // start is added back, then start and end bound the WHERE. For example, with start 1000 and
    // interval 300, a row at 1650 gives 650/300 → 2 → 600 + 1000 = 1600.
    for (const double argument : {start, interval, interval, start, start, end}) {
      query.bind(index++, argument);
    }
    // Keyed by the exact bucket start so the loop below can look each expected start up.
    std::map<double, TrafficDataPoint> rows;
    while (query.executeStep()) {
      const double bucketStart = query.getColumn("interval_start").getDouble();
      rows[bucketStart] = TrafficDataPoint{fromReferenceSeconds(bucketStart),
                                           query.getColumn("bytes_from_cache").getInt64(),
                                           query.getColumn("bytes_from_origin").getInt64(),
                                           query.getColumn("bytes_from_peers").getInt64(),
                                           query.getColumn("bytes_total").getInt64()};
    }
    return rows;
  });

  std::vector<TrafficDataPoint> points;
  points.reserve(static_cast<size_t>(expectedPoints));
  // The series has exactly expectedPoints entries whatever `to` is; a bucket whose start is not
  // one of these is left out.
  for (int k = 0; k < expectedPoints; ++k) {
    // Computed as the query computes a bucket start, so the two meet exactly.
    const double bucketStart = k * interval + start;
    const auto found = buckets.find(bucketStart);
    // A bucket without rows becomes a point with only its date set and zero byte counts.
    points.push_back(found != buckets.end() ? found->second
                                            : TrafficDataPoint{fromReferenceSeconds(bucketStart)});
  }
  return points;
}

std::optional<MetricsRepository::OverallFigures> MetricsRepository::getOverallFigures() const {
  // An empty fold passes straight through, so the caller falls back to the three windowless reads.
  const auto totals = db_->read(foldMetricTotals);
  if (!totals) return std::nullopt;
  OverallFigures figures;
  // Positional initialization, so the order must follow VolumeStats' field order: total, cache,
  // origin, peers, parents, purged, then the three destinations.
  figures.volume = VolumeStats{totals->total,     totals->cache,      totals->origin,
                               totals->peers,     totals->parents,    totals->purged,
                               totals->toClients, totals->toChildren, totals->toPeers};
  // Uses the same helper as getCacheEfficiency, so the two paths agree on the percentage.
  figures.efficiency =
      CacheEfficiency{totals->cache, totals->total, efficiencyPercent(totals->cache, totals->total),
                      totals->maxPressure};
  figures.peak =
      PeakThroughput{totals->peakBucketBytes, gigabitsPerSecond(totals->peakBucketBytes)};
  return figures;
}

MetricsRepository::DateRange MetricsRepository::getDateRange() const {
  return db_->read(
      [](SQLite::Database& db) { return readDateRange(db, "ZMETRIC", "ZCREATIONDATE"); });
}

MetricsRepository::LatestHourStats MetricsRepository::getLatestHourStats() const {
  // The newest row by ZCREATIONDATE. Its request total adds client, child and peer requests, with
  // NULL counted as 0.
  static constexpr const char* kSql =
      "    SELECT\n        COALESCE(ZREQUESTSREJECTEDFORNOSPACE, 0) as requests_rejected,\n        "
      "COALESCE(ZREQUESTSFROMCLIENT, 0) + COALESCE(ZREQUESTSFROMCHILD, 0) + "
      "COALESCE(ZREQUESTSFROMPEER, 0)"
      " as requests_total\n    FROM ZMETRIC\n    ORDER BY ZCREATIONDATE DESC\n    LIMIT 1";
  return db_->read([](SQLite::Database& db) {
    SQLite::Statement query(db, kSql);
    LatestHourStats stats;
    // With no rows, nothing is stepped and the stats stay zero.
    if (query.executeStep()) {
      stats.requestsRejected = query.getColumn("requests_rejected").getInt64();
      stats.requestsTotal = query.getColumn("requests_total").getInt64();
    }
    return stats;
  });
}

}  // namespace tarnwell
