// Opening a diagnostics archive as a dataset, against `drovan -i` of the same two files, in one
// run; the GUI thread's longest stall while the dataset loads; and the collection itself.
//
//   dataset_bench [lines] [rounds]   (defaults: 1000000, 3)
// Work folder: $TMPDIR/tarnwell-dataset-bench, generated once and reused. A fake machine root
// there serves the export through a `log` script, the real sqlite3 and a status script.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/datasets/dataset_loader.h"
#include "app/diagnostics/diagnostics_collector.h"
#include "bench/log_export_writer.h"
#include "bench/metrics_snapshot.h"
#include "dashboard/model/dashboard_view_model.h"
#include "platform/process_runner.h"
#include "platform/system_paths.h"
#include "platform/zip_extractor.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwell;
using Clock = std::chrono::steady_clock;

constexpr int kTickMs = 2;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void writeScript(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
}

// The fake machine: 90 days of log lines behind `log`, 120 days of metrics rows.
void prepareRoot(const fs::path& work, long lines) {
  const fs::path root = work / "root";
  fs::create_directories(work);
  const fs::path exportFile = work / "export.ndjson";
  const fs::path marker = work / ("export-" + std::to_string(lines));
  if (!fs::exists(marker)) {
    std::printf("generating a %ld-line export and a metrics store...\n", lines);
    bench::LogGeneratorOptions logs;
    logs.lines = lines;
    logs.days = 90;
    bench::writeLogExport(logs, bench::ExportFormat::ndjson, exportFile, std::nullopt);
    bench::MetricsSnapshotOptions metrics;
    metrics.days = 120;
    const fs::path serviceDb = root / fs::path(paths::kServiceMetricsDatabase).relative_path();
    fs::create_directories(serviceDb.parent_path());
    bench::writeMetricsSnapshot(serviceDb, metrics);
    std::ofstream(marker) << lines;
  }
  writeScript(root / "usr/bin/log", "exec cat '" + exportFile.string() + "'");
  writeScript(root / "usr/bin/sqlite3", "exec /usr/bin/sqlite3 \"$@\"");
  writeScript(root / "usr/bin/AssetCacheManagerUtil",
              R"(echo '{"result":{"Activated":true,"Active":true}}')");
  setenv("TARNWELL_SYSTEM_ROOT", root.c_str(), 1);
}

double timeDrovan(const fs::path& work, const fs::path& logFile, const fs::path& metricsFile) {
  const fs::path data = work / "drovan-data";
  fs::remove_all(data);
  const auto start = Clock::now();
  const ProcessResult run = runProcess(
      {"/usr/bin/env",
       {"XDG_DATA_HOME=" + data.string(), (paths::executableDirectory() / "drovan").string(), "-i",
        logFile.string(), metricsFile.string()},
       OutputTarget::null(),
       OutputTarget::pipe()});
  const double seconds = secondsSince(start);
  if (!run.succeeded()) throw std::runtime_error("drovan -i failed: " + run.standardError);
  return seconds;
}

struct DatasetTiming {
  double toActivation = 0;
  double toLoaded = 0;
  double longestStallMs = 0;
};

// Opens the archive and runs the event loop until the dashboard has loaded, timing the GUI
// thread's gaps between ticks of a short timer meanwhile.
DatasetTiming timeDataset(const fs::path& archive, const DatasetLoaderOptions& options) {
  DatasetTiming timing;
  auto lastTick = Clock::now();
  QTimer ticker;
  ticker.setInterval(kTickMs);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    timing.longestStallMs =
        std::max(timing.longestStallMs,
                 std::chrono::duration<double, std::milli>(now - lastTick).count() - kTickMs);
    lastTick = now;
  });
  ticker.start();

  std::unique_ptr<DatasetWindowController> controller;
  const auto start = Clock::now();
  DatasetLoader::load(
      archive,
      [&](std::unique_ptr<DatasetWindowController> result) {
        controller = std::move(result);
        if (!controller) throw std::runtime_error("the archive could not be opened");
        QObject::connect(controller.get(), &DatasetWindowController::activated,
                         [&] { timing.toActivation = secondsSince(start); });
      },
      options);
  QElapsedTimer limit;
  limit.start();
  while (!(controller && controller->viewModel() &&
           controller->viewModel()->dataState() == DashboardViewModel::DataState::loaded &&
           !controller->viewModel()->isLoading())) {
    if (limit.elapsed() > 600000) throw std::runtime_error("the dataset did not load in time");
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  timing.toLoaded = secondsSince(start);
  ticker.stop();
  return timing;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int run(long lines, int rounds) {
  const fs::path work = paths::temporaryDirectory() / "tarnwell-dataset-bench";
  prepareRoot(work, lines);

  const fs::path tmp = work / "tmp";
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  DiagnosticsOptions collection = DiagnosticsOptions::installed();
  collection.temporaryDirectory = tmp;
  auto start = Clock::now();
  const DiagnosticsResult collected = DiagnosticsCollector(collection).collect();
  const double collectSeconds = secondsSince(start);
  if (!collected.archive) throw std::runtime_error(collected.error.value_or("no archive"));
  std::printf("collection: %.2f s, archive %.1f MB (export %.1f MB)\n", collectSeconds,
              fs::file_size(*collected.archive) / 1e6, fs::file_size(work / "export.ndjson") / 1e6);

  // drovan reads the very files the archive holds.
  const fs::path unpacked = work / "unpacked";
  fs::remove_all(unpacked);
  extractZipSafely(*collected.archive, unpacked, defaultExtractLimit(work));
  const fs::path members = fs::directory_iterator(unpacked)->path();

  DatasetLoaderOptions options = DatasetLoaderOptions::installed();
  options.temporaryDirectory = tmp;
  std::vector<double> drovanSeconds;
  std::vector<double> ratios;
  std::vector<double> stalls;
  for (int round = 0; round < rounds; ++round) {
    const double drovan = timeDrovan(work, members / "log.ndjson", members / "metrics.db");
    const DatasetTiming dataset = timeDataset(*collected.archive, options);
    DatasetWindowController::cleanupStaleTempDirs(tmp);
    std::printf(
        "round %d: drovan -i %.2f s | dataset: activation %.2f s (%.2fx), dashboard loaded "
        "%.2f s, longest GUI stall %.1f ms\n",
        round + 1, drovan, dataset.toActivation, dataset.toActivation / drovan, dataset.toLoaded,
        dataset.longestStallMs);
    drovanSeconds.push_back(drovan);
    ratios.push_back(dataset.toActivation / drovan);
    stalls.push_back(dataset.longestStallMs);
  }
  std::printf(
      "median: drovan -i %.2f s, activation/drovan %.2fx, longest GUI stall %.1f ms "
      "(worst %.1f ms)\n",
      median(drovanSeconds), median(ratios), median(stalls),
      *std::max_element(stalls.begin(), stalls.end()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (lines <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: dataset_bench [lines] [rounds]\n");
    return 2;
  }
  try {
    return run(lines, rounds);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dataset_bench: %s\n", error.what());
    return 1;
  }
}
