#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <chrono>
#include <string>

#include "bench/log_export_writer.h"
#include "bench/metrics_snapshot.h"
#include "platform/string_format.h"
#include "tests/support/temp_dir.h"

namespace tarnwell::testing {

// A small generated log export and metrics snapshot, two days up to 2025-01-01 00:00 UTC, made
// once per test program.
struct DatasetSamples {
  std::string logExport;
  std::string metricsSnapshot;
};

inline const DatasetSamples& datasetSamples() {
  static const DatasetSamples made = [] {
    const auto end = std::chrono::system_clock::time_point(std::chrono::seconds(1735689600));
    TempDir dir;
    bench::LogGeneratorOptions logs;
    logs.lines = 3000;
    logs.days = 2;
    logs.end = end;
    bench::writeLogExport(logs, bench::ExportFormat::ndjson, dir / "log.ndjson", std::nullopt);
    bench::MetricsSnapshotOptions metrics;
    metrics.days = 2;
    metrics.end = end;
    bench::writeMetricsSnapshot(dir / "metrics.db", metrics);
    return DatasetSamples{readFile(dir / "log.ndjson"), readFile(dir / "metrics.db")};
  }();
  return made;
}

// The sample metrics snapshot with `each` views over ZMETRIC and `each` triggers on it, as an
// archive from outside may hold them.
inline std::string snapshotWithViewsAndTriggers(int each) {
  TempDir dir;
  writeFile(dir / "metrics.db", datasetSamples().metricsSnapshot);
  {
    SQLite::Database db((dir / "metrics.db").string(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    for (int i = 0; i < each; ++i) {
      db.exec(strformat("CREATE VIEW v%d AS SELECT * FROM ZMETRIC WHERE Z_PK > %d", i, i));
      db.exec(strformat("CREATE TRIGGER t%d AFTER UPDATE ON ZMETRIC BEGIN DELETE FROM ZMETRIC; END",
                        i));
    }
    transaction.commit();
  }
  return readFile(dir / "metrics.db");
}

}  // namespace tarnwell::testing
