// Times the queries of one dashboard load over a generated 90-day dataset against a plain scan
// of the same window.
//
//   query_bench <folder> [rows]   generates logs.db and metrics.db in <folder> when missing
//                                 (5,000,000 log rows by default), then times.

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "bench/queries/bench_dataset.h"
#include "data/queries/logs_repository.h"
#include "data/queries/metrics_repository.h"

namespace tarnwell::bench {
namespace {

constexpr int kRuns = 5;

struct Window {
  const char* name;
  double start;  // reference seconds
  double end;
  int intervalSeconds;
  int points;
};

// The figures of one load, kept so that every variant can be checked against the others.
struct Load {
  MetricsRepository::CacheEfficiency efficiency;
  MetricsRepository::VolumeStats volume;
  MetricsRepository::PeakThroughput peak;
  std::vector<MetricsRepository::TrafficDataPoint> series;
  std::vector<LogsRepository::ContentBreakdown> content;
  std::vector<LogsRepository::DeviceBreakdown> devices;
  std::vector<LogsRepository::ContentDetail> patches;
  std::vector<std::vector<LogsRepository::DeviceModelDetail>> models;
  bool operator==(const Load&) const = default;
};

// The four metrics figures of a load, in the dashboard's order.
void readMetricsFigures(const MetricsRepository& metrics, const Window& w, Load& load) {
  const Instant from = fromReferenceSeconds(w.start);
  const Instant to = fromReferenceSeconds(w.end);
  load.efficiency = metrics.getCacheEfficiency(from, to);
  load.volume = metrics.getTotalVolume(from, to);
  load.peak = metrics.getPeakThroughput(from, to);
  load.series = metrics.getTrafficByInterval(from, to, w.intervalSeconds, w.points);
}

// What the dashboard asks for one period, in its order, one query after the other.
Load loadDashboard(const MetricsRepository& metrics, const LogsRepository& logs, const Window& w) {
  const Instant from = fromReferenceSeconds(w.start);
  const Instant to = fromReferenceSeconds(w.end);
  Load load;
  readMetricsFigures(metrics, w, load);
  load.content = logs.getContentBreakdown(from, to);
  load.devices = logs.getDeviceBreakdown(from, to);
  for (const auto& row : load.content) {
    if (row.assetType == "OS Updates")
      load.patches = logs.getContentDetail(row.assetType, from, to);
  }
  for (const auto& row : load.devices) {
    load.models.push_back(logs.getDeviceDetail(row.clientType, row.totalBytes, from, to));
  }
  return load;
}

// Fills the metrics figures of `load` on a reader of their own while `readLogs` fills the
// log figures.
template <typename ReadLogs>
Load loadBesideMetrics(const MetricsRepository& metrics, const Window& w, ReadLogs readLogs) {
  Load load;
  auto metricsFigures =
      std::async(std::launch::async, [&] { readMetricsFigures(metrics, w, load); });
  readLogs(fromReferenceSeconds(w.start), fromReferenceSeconds(w.end), load);
  metricsFigures.get();
  return load;
}

void readLogsInParallel(const LogsRepository& logs, Instant from, Instant to, Load& load) {
  auto content = std::async(std::launch::async, [&] { return logs.getContentBreakdown(from, to); });
  auto patches =
      std::async(std::launch::async, [&] { return logs.getContentDetail("OS Updates", from, to); });
  load.devices = logs.getDeviceBreakdown(from, to);
  std::vector<std::future<std::vector<LogsRepository::DeviceModelDetail>>> models;
  for (const auto& row : load.devices) {
    models.push_back(std::async(std::launch::async, [&logs, &row, from, to] {
      return logs.getDeviceDetail(row.clientType, row.totalBytes, from, to);
    }));
  }
  load.content = content.get();
  auto patchRows = patches.get();
  const bool hasOsUpdates =
      std::any_of(load.content.begin(), load.content.end(),
                  [](const auto& row) { return row.assetType == "OS Updates"; });
  if (hasOsUpdates) load.patches = std::move(patchRows);
  for (auto& model : models) load.models.push_back(model.get());
}

// The same load with the independent reads on parallel readers of the pools: the metrics
// figures, the two breakdowns and the patch detail at once (the patch detail is asked ahead and
// kept only when there is an "OS Updates" row), then the device details once the device
// breakdown has given their byte totals.
Load loadDashboardInParallel(const MetricsRepository& metrics, const LogsRepository& logs,
                             const Window& w) {
  return loadBesideMetrics(metrics, w, [&](Instant from, Instant to, Load& load) {
    readLogsInParallel(logs, from, to, load);
  });
}

// The load as the dashboard reads it now: the metrics figures beside one pass over the log rows.
Load loadDashboardOnePass(const MetricsRepository& metrics, const LogsRepository& logs,
                          const Window& w) {
  return loadBesideMetrics(metrics, w, [&](Instant from, Instant to, Load& load) {
    auto figures = logs.getWindowFigures(from, to);
    load.content = std::move(figures.content);
    load.devices = std::move(figures.devices);
    load.patches = std::move(figures.osUpdatePatches);
    load.models = std::move(figures.deviceDetails);
  });
}

std::pair<int64_t, int64_t> plainScan(ConnectionPool& pool, const Window& w) {
  return pool.read([&](SQLite::Database& db) {
    SQLite::Statement query(db,
                            "SELECT COUNT(*), SUM(bytes_transferred) FROM log_entries "
                            "WHERE timestamp >= ? AND timestamp < ?");
    query.bind(1, w.start);
    query.bind(2, w.end);
    query.executeStep();
    return std::pair{query.getColumn(0).getInt64(), query.getColumn(1).getInt64()};
  });
}

// Median wall time in milliseconds of each body over kRuns rounds after one warm-up round; a
// round runs every body once, so a change of machine load touches all of them alike.
std::vector<double> medianMs(const std::vector<std::function<void()>>& bodies) {
  for (const auto& body : bodies) body();
  std::vector<std::vector<double>> times(bodies.size());
  for (int run = 0; run < kRuns; ++run) {
    for (size_t i = 0; i < bodies.size(); ++i) {
      const auto begin = std::chrono::steady_clock::now();
      bodies[i]();
      times[i].push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
              .count());
    }
  }
  std::vector<double> medians;
  for (auto& list : times) {
    std::sort(list.begin(), list.end());
    medians.push_back(list[list.size() / 2]);
  }
  return medians;
}

// Each query of the load alone, to show where the time goes.
void printQueryTimes(const MetricsRepository& metrics, const LogsRepository& logs, const Window& w,
                     const Load& load) {
  const Instant from = fromReferenceSeconds(w.start);
  const Instant to = fromReferenceSeconds(w.end);
  const std::pair<const char*, std::function<void()>> queries[] = {
      {"metrics (4 figures)",
       [&] {
         (void)metrics.getCacheEfficiency(from, to);
         (void)metrics.getTotalVolume(from, to);
         (void)metrics.getPeakThroughput(from, to);
         (void)metrics.getTrafficByInterval(from, to, w.intervalSeconds, w.points);
       }},
      {"content breakdown", [&] { (void)logs.getContentBreakdown(from, to); }},
      {"device breakdown", [&] { (void)logs.getDeviceBreakdown(from, to); }},
      {"patch detail", [&] { (void)logs.getContentDetail("OS Updates", from, to); }},
      {"device details (all)",
       [&] {
         for (const auto& row : load.devices) {
           (void)logs.getDeviceDetail(row.clientType, row.totalBytes, from, to);
         }
       }},
  };
  for (const auto& [name, body] : queries) {
    std::printf("%-5s   %-22s %8.1f ms\n", w.name, name, medianMs({body})[0]);
  }
}

int run(const std::filesystem::path& folder, long rows) {
  if (!std::filesystem::exists(folder / "logs.db")) {
    std::printf("generating %ld log rows over %d days in %s\n", rows, kDatasetDays, folder.c_str());
    const auto begin = std::chrono::steady_clock::now();
    generateDataset(folder, rows);
    std::printf("generated in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  ConnectionPool logsPool(folder / "logs.db", ConnectionPool::Access::readWriteCreate);
  ConnectionPool metricsPool(folder / "metrics.db", ConnectionPool::Access::readWriteCreate);
  const OtaLookup patches = benchPatchLookup();
  const MetricsRepository metrics(metricsPool);
  const LogsRepository logs(logsPool, patches);

  double load[3] = {};
  if (getloadavg(load, 3) == 3) std::printf("load average before timing %.2f\n", load[0]);

  constexpr double kDay = 86400.0;
  const Window windows[] = {
      // February 2024, the week of Monday 5 February and its Tuesday, all inside the 90 days.
      {"month", kDatasetStart + 31 * kDay, kDatasetStart + 60 * kDay, 86400, 29},
      {"week", kDatasetStart + 35 * kDay, kDatasetStart + 42 * kDay, 21600, 28},
      {"day", kDatasetStart + 36 * kDay, kDatasetStart + 37 * kDay, 3600, 24},
  };
  for (const auto& w : windows) {
    const auto [count, bytes] = plainScan(logsPool, w);
    const Load reference = loadDashboard(metrics, logs, w);
    const auto times = medianMs({
        [&] { (void)plainScan(logsPool, w); },
        [&] {
          if (!(loadDashboard(metrics, logs, w) == reference)) std::abort();
        },
        [&] {
          if (!(loadDashboardInParallel(metrics, logs, w) == reference)) std::abort();
        },
        [&] {
          if (!(loadDashboardOnePass(metrics, logs, w) == reference)) std::abort();
        },
    });
    const double scan = times[0];
    const double dashboard = times[1];
    const double parallel = times[2];
    const double onePass = times[3];
    std::printf("%-5s rows %8lld  bytes %16lld  content %zu  devices %zu  patches %zu\n", w.name,
                static_cast<long long>(count), static_cast<long long>(bytes),
                reference.content.size(), reference.devices.size(), reference.patches.size());
    std::printf("%-5s plain scan %7.1f ms\n", w.name, scan);
    std::printf("%-5s dashboard, one query after the other %8.1f ms  ratio %.2f\n", w.name,
                dashboard, dashboard / scan);
    std::printf("%-5s dashboard, parallel readers          %8.1f ms  ratio %.2f\n", w.name,
                parallel, parallel / scan);
    std::printf("%-5s dashboard, one pass over the window  %8.1f ms  ratio %.2f\n", w.name, onePass,
                onePass / scan);
    if (std::getenv("QUERY_BENCH_DETAIL")) printQueryTimes(metrics, logs, w, reference);
  }
  return 0;
}

}  // namespace
}  // namespace tarnwell::bench

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: query_bench <folder> [rows]\n"
      "  generates logs.db and metrics.db in <folder> when missing (5000000 log rows by\n"
      "  default), then times one dashboard load against a plain scan\n";
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  char* rowsEnd = nullptr;
  const long rows = argc > 2 ? std::strtol(argv[2], &rowsEnd, 10) : 5'000'000;
  // A folder named like an option or a row count that is not a positive number is a typo.
  if (argc < 2 || argc > 3 || first.empty() || first[0] == '-' ||
      (argc > 2 && (*rowsEnd != '\0' || rows <= 0))) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return tarnwell::bench::run(argv[1], rows);
}
