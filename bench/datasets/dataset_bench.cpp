// Opening a diagnostics archive as a dataset, against `drovan -i` of the same two files, in one
// run; the GUI thread's longest stall while the dataset loads; and the collection itself.
//
//   dataset_bench [lines] [rounds]   (defaults: 1000000, 3)
//   dataset_bench --archive FILE [rounds]   (any dataset archive, such as a hostile one)
//   dataset_bench --quit [lines] [points]    (quitting at that many points of one load)
//   dataset_bench --close [lines] [points]   (closing the window instead)
//   dataset_bench --quit|--close --archive FILE [points]
// Work folder: $TMPDIR/tarnwell-dataset-bench, generated once and reused. A fake machine root
// there serves the export through a `log` script, the real sqlite3 and a status script.
#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/datasets/dataset_loader.h"
#include "app/datasets/dataset_unpacker.h"
#include "app/diagnostics/diagnostics_collector.h"
#include "bench/log_export_writer.h"
#include "bench/metrics_snapshot.h"
#include "dashboard/model/dashboard_view_model.h"
#include "platform/process_runner.h"
#include "platform/string_format.h"
#include "platform/system_paths.h"
#include "platform/zip_catalog.h"
#include "platform/zip_extractor.h"
#include "platform/zip_reader.h"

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
  const fs::path marker = work / "export-lines";
  long made = 0;
  std::ifstream(marker) >> made;
  if (made != lines) {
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

double timeDrovan(const fs::path& work, const std::vector<std::string>& files) {
  const fs::path data = work / "drovan-data";
  fs::remove_all(data);
  std::vector<std::string> arguments{"XDG_DATA_HOME=" + data.string(),
                                     (paths::executableDirectory() / "drovan").string(), "-i"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const auto start = Clock::now();
  const ProcessResult run =
      runProcess({"/usr/bin/env", arguments, OutputTarget::null(), OutputTarget::pipe()});
  const double seconds = secondsSince(start);
  if (!run.succeeded()) throw std::runtime_error("drovan -i failed: " + run.standardError);
  return seconds;
}

struct DatasetTiming {
  double toActivation = 0;
  double toLoaded = 0;
  double longestStallMs = 0;
  double stallWaitMs = 0;  // of the longest stall: the GUI thread ready to run but given no CPU
};

// Nanoseconds the calling thread has waited, ready to run, for a processor (Linux schedstat).
double runQueueWaitMs() {
  std::ifstream stat("/proc/thread-self/schedstat");
  long long running = 0;
  long long waiting = 0;
  stat >> running >> waiting;
  return static_cast<double>(waiting) / 1e6;
}

// Inflating the archive's log export alone, without parsing: what the dataset path pays on top
// of `drovan -i`, which reads the unpacked file.
double timeInflating(const fs::path& archive, const std::string& member) {
  const auto start = Clock::now();
  ZipLimits limits;
  limits.maxTotalBytes = std::numeric_limits<std::uintmax_t>::max() - 1;
  const std::vector<ZipMember> members = checkZipCatalog(archive, limits);
  const auto found = std::ranges::find(members, member, &ZipMember::name);
  if (found == members.end()) throw std::runtime_error("no member " + member);
  ZipMemberStream stream(archive, *found);
  std::vector<char> buffer(size_t{1} << 20);
  while (stream.read(buffer.data(), buffer.size()) > 0) {
  }
  return secondsSince(start);
}

// Opens the archive and runs the event loop until the dashboard has loaded, timing the GUI
// thread's gaps between ticks of a short timer meanwhile.
DatasetTiming timeDataset(const fs::path& archive, const DatasetLoaderOptions& options) {
  DatasetTiming timing;
  auto lastTick = Clock::now();
  double lastWait = runQueueWaitMs();
  QTimer ticker;
  ticker.setInterval(kTickMs);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    const double wait = runQueueWaitMs();
    const double stall =
        std::chrono::duration<double, std::milli>(now - lastTick).count() - kTickMs;
    if (stall > timing.longestStallMs) {
      timing.longestStallMs = stall;
      timing.stallWaitMs = wait - lastWait;
    }
    lastTick = now;
    lastWait = wait;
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
    if (controller && !controller->viewModel() && !controller->window()->isVisible()) {
      throw std::runtime_error(
          strformat("the archive was refused after %.2f s", secondsSince(start)));
    }
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  timing.toLoaded = secondsSince(start);
  ticker.stop();
  return timing;
}

std::set<fs::path> datasetFolders(const fs::path& directory) {
  std::set<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().starts_with("dataset-")) folders.insert(entry.path());
  }
  return folders;
}

// Quits at points across one load of `archive`, as the application does: every dataset's work is
// told to stop, the window's controller goes, then the process waits for its workers. Or closes
// the dataset's window there, keeping its controller as the application does. Reports the time
// from the request until the workers are done and whether the folder is gone.
void timeStopping(const fs::path& work, const fs::path& archive, int points, bool byClosing) {
  const fs::path tmp = work / "tmp";
  fs::create_directories(tmp);
  DatasetLoaderOptions options = DatasetLoaderOptions::installed();
  options.temporaryDirectory = tmp;
  const double whole = timeDataset(archive, options).toActivation;
  std::printf("whole load: activation after %.2f s\n", whole);
  double worst = 0;
  for (int point = 1; point <= points; ++point) {
    const double at = whole * point / (points + 1);
    std::unique_ptr<DatasetWindowController> controller;
    const std::set<fs::path> before = datasetFolders(tmp);
    const auto start = Clock::now();
    DatasetLoader::load(
        archive,
        [&](std::unique_ptr<DatasetWindowController> result) { controller = std::move(result); },
        options);
    while (secondsSince(start) < at) QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::set<fs::path> created = datasetFolders(tmp);
    for (const fs::path& old : before) created.erase(old);
    const bool activated = controller && controller->viewModel();
    const auto quitting = Clock::now();
    if (byClosing && controller) {
      controller->window()->close();
    } else {
      DatasetLoader::stopAll();
      controller.reset();
    }
    QThreadPool::globalInstance()->waitForDone();
    const double seconds = secondsSince(quitting);
    worst = std::max(worst, seconds);
    std::printf(
        "%s at %.2f s (%s): done after %.3f s, folder %s\n", byClosing ? "closed" : "quit",
        secondsSince(start) - seconds, activated ? "activated" : "loading", seconds,
        std::ranges::any_of(created, [](const fs::path& folder) { return fs::exists(folder); })
            ? "kept"
            : "removed");
    QApplication::processEvents();
    DatasetWindowController::cleanupStaleTempDirs(tmp);
  }
  std::printf("slowest stop: %.3f s\n", worst);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Opens `archive` `rounds` times as a dataset, each time after `drovan -i` of its unpacked members.
void compare(const fs::path& work, const fs::path& archive, int rounds) {
  // drovan reads the very files the archive holds.
  const fs::path unpacked = work / "unpacked";
  fs::remove_all(unpacked);
  extractZipSafely(archive, unpacked, defaultExtractLimit(work));
  std::vector<std::string> members;
  for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
    const std::string name = entry.path().filename().string();
    if (name == "log.ndjson" || name == "log.json") members.insert(members.begin(), entry.path());
    if (name == "metrics.db" || name == "metrics_snapshot.db") members.push_back(entry.path());
  }
  if (members.empty()) throw std::runtime_error("the archive holds no log export or snapshot");
  const auto catalog = checkZipCatalog(archive, ZipLimits{defaultExtractLimit(work)});
  if (const auto log = findMember(catalog, {"log.ndjson", "log.json"})) {
    std::printf("inflating the log export alone (no parsing): %.2f s\n",
                timeInflating(archive, log->name));
  }

  const fs::path tmp = work / "tmp";
  fs::create_directories(tmp);
  DatasetLoaderOptions options = DatasetLoaderOptions::installed();
  options.temporaryDirectory = tmp;
  std::vector<double> drovanSeconds;
  std::vector<double> ratios;
  std::vector<double> stalls;
  for (int round = 0; round < rounds; ++round) {
    const double drovan = timeDrovan(work, members);
    const DatasetTiming dataset = timeDataset(archive, options);
    DatasetWindowController::cleanupStaleTempDirs(tmp);
    std::printf(
        "round %d: drovan -i %.2f s | dataset: activation %.2f s (%.2fx), dashboard loaded "
        "%.2f s, longest GUI stall %.1f ms (%.1f ms of it waiting for a CPU)\n",
        round + 1, drovan, dataset.toActivation, dataset.toActivation / drovan, dataset.toLoaded,
        dataset.longestStallMs, dataset.stallWaitMs);
    drovanSeconds.push_back(drovan);
    ratios.push_back(dataset.toActivation / drovan);
    stalls.push_back(dataset.longestStallMs);
  }
  std::printf(
      "median: drovan -i %.2f s, activation/drovan %.2fx, longest GUI stall %.1f ms "
      "(worst %.1f ms)\n",
      median(drovanSeconds), median(ratios), median(stalls),
      *std::max_element(stalls.begin(), stalls.end()));
}

// A diagnostics archive collected from a generated machine of `lines` log lines.
fs::path collect(const fs::path& work, long lines) {
  prepareRoot(work, lines);
  const fs::path tmp = work / "tmp";
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  DiagnosticsOptions collection = DiagnosticsOptions::installed();
  collection.temporaryDirectory = tmp;
  const auto start = Clock::now();
  const DiagnosticsResult collected = DiagnosticsCollector(collection).collect();
  const double collectSeconds = secondsSince(start);
  if (!collected.archive) throw std::runtime_error(collected.error.value_or("no archive"));
  std::printf("collection: %.2f s, archive %.1f MB (export %.1f MB)\n", collectSeconds,
              fs::file_size(*collected.archive) / 1e6, fs::file_size(work / "export.ndjson") / 1e6);
  return *collected.archive;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string mode = arguments.empty() ? "" : arguments[0];
  const bool quitting = mode == "--quit";
  const bool closing = mode == "--close";
  const bool stopping = quitting || closing;
  const size_t archiveAt = stopping ? 1 : 0;
  const bool archiveGiven = arguments.size() > archiveAt + 1 && arguments[archiveAt] == "--archive";
  const size_t first = archiveGiven ? archiveAt + 2 : stopping ? 1 : 0;
  const long lines =
      !archiveGiven && arguments.size() > first ? std::atol(arguments[first].c_str()) : 1000000;
  const size_t countAt = archiveGiven ? first : first + 1;
  const int count = arguments.size() > countAt ? std::atoi(arguments[countAt].c_str()) : 3;
  if (lines <= 0 || count <= 0 || (mode.starts_with("--") && !archiveGiven && !stopping)) {
    std::fprintf(stderr,
                 "usage: dataset_bench [lines] [rounds]\n"
                 "       dataset_bench --archive FILE [rounds]\n"
                 "       dataset_bench --quit|--close [lines] [points]\n"
                 "       dataset_bench --quit|--close --archive FILE [points]\n");
    return 2;
  }
  try {
    const fs::path work = paths::temporaryDirectory() / "tarnwell-dataset-bench";
    fs::create_directories(work);
    const fs::path archive =
        archiveGiven ? fs::absolute(arguments[archiveAt + 1]) : collect(work, lines);
    if (stopping) {
      timeStopping(work, archive, count, closing);
    } else {
      compare(work, archive, count);
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dataset_bench: %s\n", error.what());
    return 1;
  }
}
