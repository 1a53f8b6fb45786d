// Times the dashboard model's loads over a generated 90-day dataset, and the longest the main
// thread went without turning its event loop meanwhile (how long the window froze).
//
//   model_bench [folder] [log rows]   (defaults: $TMPDIR/tarnwell-model-bench, 5000000)
// The folder's databases are generated once and reused by later runs; a folder that already
// holds logs.db and metrics.db (from any generator) is used as it is.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dashboard/model/dashboard_view_model.h"
#include "platform/system_paths.h"

namespace {

using tarnwell::DashboardViewModel;

constexpr int kRuns = 5;
constexpr double kDays = 90;
// 2024-01-01 00:00:00 UTC in seconds since 2001-01-01.
constexpr double kDatasetStart = 725760000.0;

// `rows` log rows spread evenly over 90 days, mixing every content category and device family,
// and one metrics row an hour.
void generateDataset(tarnwell::DatabaseManager& databases, long rows) {
  databases.logsPool().write([&](SQLite::Database& db) {
    SQLite::Statement insert(db, R"(
      WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ? - 1)
      INSERT INTO log_entries (timestamp, request_id, event_type, url, bytes_transferred,
                               device_model, cache_status, client_type)
      SELECT ? + i * (? * 86400.0 / ?), 'request-' || i, 'Response',
             CASE i % 6 WHEN 0 THEN '/patches/012-34567/update.zip'
                        WHEN 1 THEN '/patches/099-1212' || (i % 10) || '/update.zip'
                        WHEN 2 THEN '/itunes-assets/app' || (i % 50) || '.ipa'
                        WHEN 3 THEN 'https://updates.example.com/icloud/blob/' || i
                        WHEN 4 THEN 'https://mesu.example.com/mobileassets/asset' || (i % 9)
                        ELSE 'https://content.example.com/some/longer/path/' || i END,
             1000 + (i * 7919) % 4000000,
             CASE i % 8 WHEN 0 THEN 'iPhone15,' || (i % 5) WHEN 1 THEN 'iPad13,' || (i % 11)
                        WHEN 2 THEN 'Mac14,' || (i % 7) WHEN 3 THEN 'AppleTV6,2'
                        WHEN 4 THEN 'Watch6,' || (i % 4) WHEN 5 THEN NULL
                        ELSE 'iPhone14,' || (i % 8) END,
             CASE WHEN i % 3 = 0 THEN 'miss' ELSE 'hit' END, 'softwareupdated'
      FROM n)");
    insert.bind(1, static_cast<int64_t>(rows));
    insert.bind(2, kDatasetStart);
    insert.bind(3, kDays);
    insert.bind(4, static_cast<int64_t>(rows));
    insert.exec();
  });
  databases.metricsPool().write([&](SQLite::Database& db) {
    SQLite::Statement insert(db, R"(
      WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ? * 24 - 1)
      INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT, ZBYTESFROMORIGINTOCLIENT,
                           ZBYTESFROMCACHETOCHILD, ZBYTESFROMCACHETOPEER, ZBYTESPURGEDTOTAL)
      SELECT ? + i * 3600.0, 1000000 + (i * 104729) % 900000000, (i * 7919) % 300000000,
             (i * 31) % 50000000, (i * 17) % 20000000, CASE WHEN i % 50 = 0 THEN 1 ELSE 0 END
      FROM n)");
    insert.bind(1, kDays);
    insert.bind(2, kDatasetStart);
    insert.exec();
  });
}

void waitIdle(DashboardViewModel& model) {
  while (model.isLoading() || model.dataState() != DashboardViewModel::DataState::loaded) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

// Peak resident memory since the last reset, in MiB; the reset makes the peak per period.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// Milliseconds of each of kRuns loads of the viewed period, sorted, and the longest gap between
// two ticks of a 5 ms timer over all of them.
std::vector<double> timeLoads(DashboardViewModel& model, double& longestStall) {
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = 0;
  qint64 longestGap = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, clock.nsecsElapsed() - lastTick);
    lastTick = clock.nsecsElapsed();
  });
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    lastTick = clock.nsecsElapsed();
    ticker.start();
    model.loadData();
    waitIdle(model);
    longestGap = std::max(longestGap, clock.nsecsElapsed() - lastTick);
    ticker.stop();
    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  longestStall = static_cast<double>(longestGap) / 1e6;
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1])
               : tarnwell::paths::temporaryDirectory() / "tarnwell-model-bench";
  const long rows = argc > 2 ? std::atol(argv[2]) : 5000000;

  const bool generate = !std::filesystem::exists(folder / "logs.db");
  std::filesystem::create_directories(folder);
  tarnwell::DatabaseManager databases(folder, std::nullopt);
  if (generate) {
    std::printf("generating %ld log rows in %s ...\n", rows, folder.c_str());
    std::fflush(stdout);
    generateDataset(databases, rows);
  }
  const tarnwell::OtaLookup patches = {{"012-34567", {"iOS", "17.4.1"}}};
  DashboardViewModel model(databases.logsPool(), databases.metricsPool(), patches);
  waitIdle(model);

  // Half-way through the stored data.
  const qint64 middle =
      (model.dataRangeStart().toSecsSinceEpoch() + model.dataRangeEnd().toSecsSinceEpoch()) / 2;
  model.setCurrentDate(QDateTime::fromSecsSinceEpoch(middle, QTimeZone::utc()));
  waitIdle(model);

  std::printf(
      "%-6s %10s %10s %10s %10s %10s  (ms per load, %d runs; stall: longest main-thread "
      "gap; peak resident MiB)\n",
      "period", "min", "median", "max", "stall", "peak", kRuns);
  for (const auto period : DashboardViewModel::allPeriods()) {
    model.setSelectedPeriod(period);
    waitIdle(model);
    resetPeakMemory();
    double stall = 0;
    const auto times = timeLoads(model, stall);
    std::printf("%-6s %10.1f %10.1f %10.1f %10.1f %10.1f\n",
                DashboardViewModel::rawValue(period).toStdString().c_str(), times.front(),
                times[times.size() / 2], times.back(), stall, peakMemoryMiB());
  }
  return 0;
}
