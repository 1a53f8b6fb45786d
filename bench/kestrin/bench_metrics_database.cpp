#include "bench/kestrin/bench_metrics_database.h"

#include <SQLiteCpp/Statement.h>

#include <string>

#include "bench/metrics_snapshot.h"
#include "data/store/schema.h"

namespace tarnwell::bench {

int64_t fillBenchMetricsDatabase(const testing::KestrinEnvironment& env, int days) {
  const auto snapshot = env.path() / "snapshot.db";
  MetricsSnapshotOptions options;
  options.days = days;
  options.seed = 90;
  const int64_t rows = writeMetricsSnapshot(snapshot, options);
  auto manager = env.openDatabases();
  manager.setConfig("prometheusUsername", "bench");
  manager.setConfig("prometheusPassword", "bench-pw");
  std::string columns;
  for (const auto& column : schema::metricColumns()) {
    columns += (columns.empty() ? "" : ", ") + column;
  }
  manager.metricsPool().writeWithoutTransaction([&](SQLite::Database& db) {
    SQLite::Statement attach(db, "ATTACH DATABASE ? AS snapshot");
    attach.bind(1, snapshot.string());
    attach.exec();
    db.exec("INSERT INTO ZMETRIC (" + columns + ") SELECT " + columns + " FROM snapshot.ZMETRIC");
    db.exec("DETACH DATABASE snapshot");
  });
  return rows;
}

}  // namespace tarnwell::bench
