#include <SQLiteCpp/Statement.h>

#include "data/metrics_repository.h"

namespace tarnwell {

MetricsRepository::LatestHourStats MetricsRepository::getLatestHourStats() const {
  static constexpr const char* kSql =
      "    SELECT\n        COALESCE(ZREQUESTSREJECTEDFORNOSPACE, 0) as requests_rejected,\n        "
      "COALESCE(ZREQUESTSFROMCLIENT, 0) + COALESCE(ZREQUESTSFROMCHILD, 0) + "
      "COALESCE(ZREQUESTSFROMPEER, 0)"
      " as requests_total\n    FROM ZMETRIC\n    ORDER BY ZCREATIONDATE DESC\n    LIMIT 1";
  return db_->read([](SQLite::Database& db) {
    SQLite::Statement query(db, kSql);
    LatestHourStats stats;
    if (query.executeStep()) {
      stats.requestsRejected = query.getColumn("requests_rejected").getInt64();
      stats.requestsTotal = query.getColumn("requests_total").getInt64();
    }
    return stats;
  });
}

}  // namespace tarnwell
