#pragma once

#include <chrono>
#include <string>

#include "bench/log_export_writer.h"
#include "bench/metrics_snapshot.h"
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

}  // namespace tarnwell::testing
