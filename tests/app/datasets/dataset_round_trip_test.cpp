// Diagnostics collected from a fake machine, opened as a dataset, must show what drovan's import
// of the same two files shows, and leave the user's own databases untouched.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>
#include <map>

#include "app/datasets/dataset_loader.h"
#include "app/diagnostics/diagnostics_collector.h"
#include "bench/log_export_writer.h"
#include "bench/metrics_snapshot.h"
#include "dashboard/model/dashboard_view_model.h"
#include "platform/process_runner.h"
#include "platform/zip_extractor.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/hang_limit.h"
#include "tests/support/raw_zip.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using Period = DashboardViewModel::Period;
using testing::FakeSystemRoot;
using testing::readFile;
using testing::TempDir;

// Shared hang limit for every wait below, so a model or loader that never finishes fails the test
// instead of stalling it.
constexpr int kWaitMs = testing::kHangLimitMs;

// Every file of a folder with its bytes.
std::map<std::string, std::string> snapshotFolder(const fs::path& folder) {
  // Keyed by bare file name from a non-recursive listing, so two snapshots compare equal only when
  // the same top-level names hold the same bytes.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = readFile(entry.path());
  }
  return files;
}

// Pumps the Qt event loop until the model reports loaded data with no load running, and returns
// false on timeout; both must hold at once, so a loaded model that is still reloading counts as
// unsettled.
bool settle(const DashboardViewModel& model) {
  return QTest::qWaitFor(
      [&] {
        return model.dataState() == DashboardViewModel::DataState::loaded && !model.isLoading();
      },
      kWaitMs);
}

// Each figure gets its own expectation, so a failure names the figure that differs; the chart
// series go through == inside EXPECT_TRUE, so a mismatch there reports only which series differs,
// not its values.
void expectSameFigures(const DashboardViewModel& dataset, const DashboardViewModel& imported) {
  EXPECT_EQ(dataset.periodTitle(), imported.periodTitle());
  EXPECT_EQ(dataset.totalVolumeRequested(), imported.totalVolumeRequested());
  EXPECT_EQ(dataset.totalVolumeCached(), imported.totalVolumeCached());
  EXPECT_EQ(dataset.cacheEfficiency(), imported.cacheEfficiency());
  EXPECT_EQ(dataset.cachePressure(), imported.cachePressure());
  EXPECT_EQ(dataset.peakThroughput(), imported.peakThroughput());
  EXPECT_TRUE(dataset.trafficData() == imported.trafficData());
  EXPECT_TRUE(dataset.contentBreakdown() == imported.contentBreakdown());
  EXPECT_TRUE(dataset.trafficDestination() == imported.trafficDestination());
  EXPECT_TRUE(dataset.deviceBreakdown() == imported.deviceBreakdown());
  EXPECT_EQ(dataset.dataRangeStart(), imported.dataRangeStart());
  EXPECT_EQ(dataset.dataRangeEnd(), imported.dataRangeEnd());
}

// Builds a fake machine, collects diagnostics from it, then opens the archive twice: once through
// DatasetLoader and once through drovan's import. The two dashboards must match for every period,
// and the user's data folder must not change.
TEST(DatasetRoundTrip, DiagnosticsOpenAsTheSameDashboardAsADrovanImport) {
  TempDir dir;
  FakeSystemRoot root(dir / "root");
  // Points the user data folder into the temporary directory for the rest of the test, so the
  // databases the application opens live there and not in a real home.
  const testing::ScopedEnv userData("XDG_DATA_HOME", (dir / "user-data").c_str());
  const auto now = std::chrono::system_clock::now();

  bench::LogGeneratorOptions logs;
  logs.lines = 40000;
  logs.days = 60;
  logs.end = now;
  bench::writeLogExport(logs, bench::ExportFormat::ndjson, dir / "export.ndjson", std::nullopt);
  // The fake log tool prints the generated export, the sqlite tool forwards its arguments to the
  // real sqlite3, and the service tool always answers with one fixed status.
  root.installTool(paths::kLogTool, "cat '" + (dir / "export.ndjson").string() + "'");
  root.installTool(paths::kSqliteTool, "exec /usr/bin/sqlite3 \"$@\"");
  root.installTool(paths::kServiceTool,
                   R"(echo '{"result":{"Activated":true,"Active":true,"CacheUsed":1}}')");
  bench::MetricsSnapshotOptions metrics;
  metrics.days = 120;  // a month of rows that the 90-day trim must drop
  metrics.end = now;
  fs::create_directories(root.serviceMetricsDatabase().parent_path());
  // The row count written here is the baseline for checking, after drovan's import, that older
  // rows were dropped.
  const int64_t serviceRows = bench::writeMetricsSnapshot(root.serviceMetricsDatabase(), metrics);

  // The user's own databases, opened as the application opens them.
  const DatasetLoaderOptions loaderOptions = [&] {
    // Installed defaults, with temporary files moved under the test directory so the loader's
    // scratch space is cleaned up with it.
    DatasetLoaderOptions options = DatasetLoaderOptions::installed();
    options.temporaryDirectory = dir / "tmp";
    return options;
  }();
  const fs::path userFolder = DatabaseManager::applicationSupportURL();
  const auto userFilesBefore = snapshotFolder(userFolder);
  // Both databases must already exist, otherwise the final unchanged-folder check could pass on an
  // empty folder.
  ASSERT_TRUE(userFilesBefore.count("logs.db") && userFilesBefore.count("metrics.db"));

  fs::create_directories(dir / "tmp");
  DiagnosticsOptions collection = DiagnosticsOptions::installed();
  collection.temporaryDirectory = dir / "tmp";
  const DiagnosticsResult collected = DiagnosticsCollector(collection).collect();
  ASSERT_TRUE(collected.archive) << collected.error.value_or("");
  ASSERT_EQ(collected.error, std::nullopt);
  const auto entries = testing::listZipEntries(*collected.archive);
  // The archive holds one top folder followed by its three members, in this order; entries[0] is
  // that folder, ending in "/".
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(entries[0].starts_with("caching-diagnostics-") && entries[0].ends_with("/"));
  EXPECT_EQ(entries[1], entries[0] + "log.ndjson");
  EXPECT_EQ(entries[2], entries[0] + "metrics.db");
  EXPECT_EQ(entries[3], entries[0] + "status.json");

  bool answered = false;
  std::unique_ptr<DatasetWindowController> controller;
  // The result arrives through the callback, so the answered flag is what the wait below watches.
  // The controller may come before its view model, which gets a separate wait.
  DatasetLoader::load(
      *collected.archive,
      [&](std::unique_ptr<DatasetWindowController> result) {
        answered = true;
        controller = std::move(result);
      },
      loaderOptions);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kWaitMs));
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->datasetName(), QStringLiteral("CachingServerDiagnostics"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->viewModel() != nullptr; }, kWaitMs));

  // drovan imports the archive's two files into a fresh data folder.
  extractZipSafely(*collected.archive, dir / "unpacked", 1 << 30);
  const fs::path members = dir / "unpacked" / entries[0];
  // env sets XDG_DATA_HOME only for the child, so drovan writes into its own fresh folder and
  // never into the test's user data folder.
  const ProcessResult drovan =
      runProcess({"/usr/bin/env",
                  {"XDG_DATA_HOME=" + (dir / "drovan-data").string(), DROVAN_PATH, "-i",
                   (members / "log.ndjson").string(), (members / "metrics.db").string()},
                  OutputTarget::pipe(),
                  OutputTarget::pipe()});
  ASSERT_TRUE(drovan.succeeded()) << drovan.standardOutput << drovan.standardError;
  ConnectionPool importedLogs(dir / "drovan-data/Tarnwell/logs.db",
                              ConnectionPool::Access::readWriteCreate);
  ConnectionPool importedMetrics(dir / "drovan-data/Tarnwell/metrics.db",
                                 ConnectionPool::Access::readWriteCreate);
  const int64_t keptRows = importedMetrics.read([](SQLite::Database& db) {
    return db.execAndGet("SELECT COUNT(*) FROM ZMETRIC").getInt64();
  });
  EXPECT_GT(keptRows, 0);
  EXPECT_LT(keptRows, serviceRows);  // the trim dropped the oldest month
  // Uses the same patches as the loader, so any difference in the figures comes from the databases
  // and not from lookup data.
  DashboardViewModel imported(importedLogs, importedMetrics, *loaderOptions.patches);

  DashboardViewModel& dataset = *controller->viewModel();
  ASSERT_TRUE(settle(dataset));
  ASSERT_TRUE(settle(imported));
  // For each period, both models get the same period and the same date, three days before the
  // dataset's last day. The date comes from the dataset model for both, so the imported model is
  // compared on the same window even if its own range differs.
  for (const Period period : {Period::month, Period::week, Period::day}) {
    SCOPED_TRACE(DashboardViewModel::rawValue(period).toStdString());
    for (DashboardViewModel* model : {&dataset, &imported}) {
      model->setSelectedPeriod(period);
      model->setCurrentDate(dataset.dataRangeEnd().addDays(-3));
    }
    ASSERT_TRUE(settle(dataset));
    ASSERT_TRUE(settle(imported));
    // These guards stop the comparison from passing when both dashboards are empty.
    EXPECT_GT(dataset.totalVolumeRequested(), 0);
    EXPECT_FALSE(dataset.contentBreakdown().isEmpty());
    EXPECT_FALSE(dataset.deviceBreakdown().isEmpty());
    expectSameFigures(dataset, imported);
  }

  // Running collection, loading and import must leave every top-level file in the user folder
  // byte-for-byte as it was.
  EXPECT_EQ(snapshotFolder(userFolder), userFilesBefore);
}

}  // namespace
}  // namespace tarnwell
