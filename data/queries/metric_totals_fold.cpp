/*
 * Computes the metric totals over all ZMETRIC rows in one scan. It registers a temporary aggregate
 * SQL function whose step callback hands each row to a C++ Fold. The fold sums the byte terms into
 * source and destination totals with overflow checks and tracks the highest pressure level. It
 * also gathers row totals into 900-second buckets to find the busiest bucket. Any value it cannot
 * add exactly makes the fold inexact, so foldMetricTotals returns nothing, and the function is
 * unregistered before the fold leaves scope.
 */
#include "data/queries/metric_totals_fold.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace tarnwell {
namespace {

constexpr const char* kFunctionName = "tarnwell_metric_totals";

// Argument order of the function: the time, the eleven byte terms of the total in their order,
// then the purge and rejection columns the pressure levels test.
namespace column {
// Indices into the function's argument array; count doubles as the argument count given at
// registration.
enum Index {
  date,
  cacheToClient,
  cacheToChild,
  cacheToPeer,
  originToClient,
  originToChild,
  originToPeer,
  peerToClient,
  peerToChild,
  parentToClient,
  parentToChild,
  parentToPeer,
  purgedTotal,
  purged1Day,
  purged7Days,
  purged30Days,
  rejected,
  count,
};
}  // namespace column

// The argument list must follow column::Index exactly. As an aggregate the function yields one
// NULL row; the work happens in the step calls.
constexpr const char* kSelect =
    "SELECT tarnwell_metric_totals(ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT, "
    "ZBYTESFROMCACHETOCHILD, ZBYTESFROMCACHETOPEER, ZBYTESFROMORIGINTOCLIENT, "
    "ZBYTESFROMORIGINTOCHILD, ZBYTESFROMORIGINTOPEER, ZBYTESFROMPEERTOCLIENT, "
    "ZBYTESFROMPEERTOCHILD, ZBYTESFROMPARENTTOCLIENT, ZBYTESFROMPARENTTOCHILD, "
    "ZBYTESFROMPARENTTOPEER, ZBYTESPURGEDTOTAL, ZBYTESPURGEDYOUNGERTHAN1DAY, "
    "ZBYTESPURGEDYOUNGERTHAN7DAYS, ZBYTESPURGEDYOUNGERTHAN30DAYS, ZREQUESTSREJECTEDFORNOSPACE) "
    "FROM ZMETRIC";

// The 900-second bucket of a row as CAST(ZCREATIONDATE / 900 AS INTEGER) forms it; a NULL time
// forms a group of its own.
struct Bucket {
  bool isNull = false;
  int64_t index = 0;
  bool operator==(const Bucket&) const = default;
  bool operator<(const Bucket& other) const {
    // Buckets with a NULL time order before all numeric ones.
    return isNull != other.isNull ? isNull : index < other.index;
  }
};

class Fold {
 public:
  void add(sqlite3_value** values) {
    // Once inexact, later rows are skipped, since the result is dropped anyway.
    if (!exact_) return;
    std::array<int64_t, column::count> v{};
    // Starts after the date column, and NULL terms stay 0. Negative values are refused only up to
    // purgedTotal; the later columns are tested only for > 0.
    for (int c = column::cacheToClient; c < column::count; ++c) {
      const int type = sqlite3_value_type(values[c]);
      if (type == SQLITE_NULL) continue;
      if (type != SQLITE_INTEGER) return inexact();
      v[c] = sqlite3_value_int64(values[c]);
      if (v[c] < 0 && c <= column::purgedTotal) return inexact();
    }
    const auto bucket = bucketOf(values[column::date]);
    if (!bucket) return inexact();

    int64_t cache = 0, origin = 0, peers = 0, parents = 0, toClients = 0, toChildren = 0,
            toPeers = 0, total = 0;
    // Stops at the first overflow. Running totals changed before the failing term do no harm,
    // because inexact() discards the result. Example: cache terms 10, 0 and 5 give cache 15, which
    // is added to the row total.
    const bool fits =
        sum(cache, {v[column::cacheToClient], v[column::cacheToChild], v[column::cacheToPeer]}) &&
        sum(origin,
            {v[column::originToClient], v[column::originToChild], v[column::originToPeer]}) &&
        sum(peers, {v[column::peerToClient], v[column::peerToChild]}) &&
        sum(parents,
            {v[column::parentToClient], v[column::parentToChild], v[column::parentToPeer]}) &&
        sum(total, {cache, origin, peers, parents}) &&
        sum(toClients, {v[column::cacheToClient], v[column::originToClient],
                        v[column::parentToClient], v[column::peerToClient]}) &&
        sum(toChildren, {v[column::cacheToChild], v[column::originToChild],
                         v[column::parentToChild], v[column::peerToChild]}) &&
        sum(toPeers, {v[column::cacheToPeer], v[column::originToPeer], v[column::parentToPeer]}) &&
        sum(totals_.total, {total}) && sum(totals_.cache, {cache}) &&
        sum(totals_.origin, {origin}) && sum(totals_.peers, {peers}) &&
        sum(totals_.parents, {parents}) && sum(totals_.purged, {v[column::purgedTotal]}) &&
        sum(totals_.toClients, {toClients}) && sum(totals_.toChildren, {toChildren}) &&
        sum(totals_.toPeers, {toPeers});
    if (!fits) return inexact();
    totals_.maxPressure = std::max(totals_.maxPressure, pressureLevel(v));
    // Only the row's total goes to its bucket.
    addToBucket(*bucket, total);
  }

  [[nodiscard]] std::optional<MetricTotals> result() {
    if (!exact_) return std::nullopt;
    // Rows come in storage order, usually time order: runs of one bucket, sorted only if not.
    if (!std::is_sorted(runs_.begin(), runs_.end(),
                        [](const auto& a, const auto& b) { return a.first < b.first; })) {
      std::sort(runs_.begin(), runs_.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // After sorting, equal buckets sit side by side, so each run sums one bucket. Example:
    // (b5,100), (b6,40), (b5,30) gives b5 130 and b6 40, for a peak of 130.
    for (size_t i = 0; i < runs_.size();) {
      int64_t bucketBytes = 0;
      const Bucket bucket = runs_[i].first;
      for (; i < runs_.size() && runs_[i].first == bucket; ++i) {
        if (!sum(bucketBytes, {runs_[i].second})) return std::nullopt;
      }
      totals_.peakBucketBytes = std::max(totals_.peakBucketBytes, bucketBytes);
    }
    return totals_;
  }

 private:
  // On overflow `into` holds a wrapped value, and the caller must give up on it.
  static bool sum(int64_t& into, std::initializer_list<int64_t> terms) {
    for (const int64_t term : terms) {
      if (__builtin_add_overflow(into, term, &into)) return false;
    }
    return true;
  }

  // The first level that applies, as the pressure CASE orders them; NULL counts as 0 there.
  static int pressureLevel(const std::array<int64_t, column::count>& v) {
    if (v[column::rejected] > 0) return 100;
    if (v[column::purged1Day] > 0) return 80;
    if (v[column::purged7Days] > 0) return 60;
    if (v[column::purged30Days] > 0) return 40;
    if (v[column::purgedTotal] > 0) return 20;
    return 0;
  }

  static std::optional<Bucket> bucketOf(sqlite3_value* date) {
    switch (sqlite3_value_type(date)) {
      case SQLITE_NULL:
        // A NULL time forms its own bucket, while text or blob times make the fold inexact.
        return Bucket{true, 0};
      case SQLITE_INTEGER:
        // Integer division truncates toward zero in SQL as in C++.
        return Bucket{false, sqlite3_value_int64(date) / 900};
      case SQLITE_FLOAT: {
        const double quotient = sqlite3_value_double(date) / 900;
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        // The negated test also refuses NaN, and quotients of 2^63 or more in magnitude cannot be
        // cast to int64_t.
        if (!(std::fabs(quotient) < kLimit)) return std::nullopt;
        // The cast truncates toward zero as SQL's CAST does, e.g. -1000.0 / 900 gives -1.
        return Bucket{false, static_cast<int64_t>(quotient)};
      }
      default:
        return std::nullopt;
    }
  }

  void addToBucket(Bucket bucket, int64_t total) {
    // Consecutive rows of one bucket add into the same run, so memory grows with bucket changes
    // rather than rows.
    if (!runs_.empty() && runs_.back().first == bucket) {
      if (!sum(runs_.back().second, {total})) inexact();
      return;
    }
    runs_.emplace_back(bucket, total);
  }

  void inexact() { exact_ = false; }

  bool exact_ = true;
  MetricTotals totals_;
  std::vector<std::pair<Bucket, int64_t>> runs_;
};

void step(sqlite3_context* context, int /*count*/, sqlite3_value** values) {
  // The user data is the Fold given at registration.
  static_cast<Fold*>(sqlite3_user_data(context))->add(values);
}

// The answer comes from the Fold, not from SQL.
void finish(sqlite3_context* context) { sqlite3_result_null(context); }

// The function points at a fold on the caller's stack, so it is removed again on every exit.
class FunctionRegistration {
 public:
  FunctionRegistration(SQLite::Database& db, Fold& fold) : db_(db) {
    // The function is marked deterministic and takes column::count arguments. Passing step and
    // finish without a scalar callback makes it an aggregate.
    db_.createFunction(kFunctionName, column::count, true, &fold, nullptr, step, finish, nullptr);
  }
  FunctionRegistration(const FunctionRegistration&) = delete;
  FunctionRegistration& operator=(const FunctionRegistration&) = delete;
  ~FunctionRegistration() {
    // Registering the same name and argument count with no callbacks deletes the function, so no
    // later query reaches the dead fold.
    sqlite3_create_function_v2(db_.getHandle(), kFunctionName, column::count, SQLITE_UTF8, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
  }

 private:
  SQLite::Database& db_;
};

}  // namespace

std::optional<MetricTotals> foldMetricTotals(SQLite::Database& db) {
  Fold fold;
  {
    // The statement is declared after the registration and destroyed before it, and both go before
    // result() runs.
    const FunctionRegistration registration(db, fold);
    SQLite::Statement query(db, kSelect);
    // Stepping drives the aggregate, and a failing step throws out of this function.
    while (query.executeStep()) {
    }
  }
  return fold.result();
}

}  // namespace tarnwell
