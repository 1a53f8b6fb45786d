// Times the settings window from show() to its first paint, the loader included: once for a
// newly made window and once for each later appearance. The config table holds 100 rows and
// the password comes from the desktop's secret service (an item of the bench's own, never the
// exporter's), so run it in a private session with an unlocked keyring, as the tests do:
//
//   HOME=$(mktemp -d) dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock
//     --components=secrets >/dev/null && QT_QPA_PLATFORM=offscreen build/bin/settings_open_bench'
// (one line)
//
// The data folder is a fresh one under $TMPDIR; the launch agents are the installed ones.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/settings_window.h"
#include "dashboard/model/main_dashboard_model.h"
#include "platform/system_paths.h"

namespace {

using tarnwell::SettingsWindow;

constexpr int kRuns = 20;
constexpr int kConfigRows = 100;

// Notes the first paint that reaches the window after arm().
class FirstPaint : public QObject {
 public:
  void arm() {
    painted_ = false;
    timer_.start();
  }
  [[nodiscard]] bool painted() const { return painted_; }
  [[nodiscard]] double milliseconds() const { return elapsed_ / 1e6; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted_) {
      elapsed_ = timer_.nsecsElapsed();
      painted_ = true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QElapsedTimer timer_;
  qint64 elapsed_ = 0;
  bool painted_ = false;
};

// The settings every installation has, then filler rows up to `rows`.
void fillConfig(const tarnwell::DatabaseManager& databases, int rows) {
  const std::vector<std::pair<const char*, const char*>> settings = {
      {"importInterval", "15"},
      {"linkSpeedGbps", "10.0"},
      {"pressureEnabled", "true"},
      {"pressureWarning", "60"},
      {"pressureCritical", "100"},
      {"throughputEnabled", "true"},
      {"throughputWarning", "6.0"},
      {"throughputCritical", "9.0"},
      {"prometheusEnabled", "false"},
      {"prometheusPort", "9210"},
      {"prometheusUsername", "bench"},
      {"nagiosEnabled", "true"},
      {"lastImportDate", "2026-01-01T00:00:00Z"},
  };
  for (const auto& [key, value] : settings) databases.setConfig(key, std::string(value));
  for (int index = static_cast<int>(settings.size()) + 1; index < rows; ++index) {
    databases.setConfig("benchFiller" + std::to_string(index), "value " + std::to_string(index));
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const char* what, const std::vector<double>& values) {
  std::printf("%-28s median %7.2f ms   min %7.2f ms   max %7.2f ms   (%zu runs)\n", what,
              median(values), *std::min_element(values.begin(), values.end()),
              *std::max_element(values.begin(), values.end()), values.size());
}

// Shows the window and spins the event loop until its first paint; the time it took.
double showUntilPainted(SettingsWindow& window, FirstPaint& paint) {
  paint.arm();
  window.show();
  while (!paint.painted()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  return paint.milliseconds();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const auto folder =
      tarnwell::paths::temporaryDirectory() /
      ("tarnwell-settings-bench-" + std::to_string(QCoreApplication::applicationPid()));
  std::filesystem::create_directories(folder);
  int status = 0;
  try {
    tarnwell::DatabaseManager databases(folder, std::nullopt);
    fillConfig(databases, kConfigRows);
    const tarnwell::SecretStore password("veltrane.tarnwell.bench",
                                         tarnwell::SecretStore::kExporterAccount);
    password.store("bench-password");
    tarnwell::MainModelOptions options = tarnwell::MainModelOptions::installed();
    options.dataFolder = folder;
    options.openDatabases = [&]() -> tarnwell::DatabaseManager& { return databases; };
    const auto model = tarnwell::makeMainDashboardModel(options);
    tarnwell::DashboardViewModel& dashboard = *model;
    tarnwell::Updater updater(
        QUrl(), QStringLiteral("1.0.0"),
        tarnwell::UpdaterEnvironment{QString::fromStdString((folder / "updater.ini").string())});

    std::vector<double> firstOpen;
    std::vector<double> reopen;
    for (int run = 0; run < kRuns; ++run) {
      FirstPaint paint;
      QElapsedTimer made;
      made.start();
      auto window = std::make_unique<SettingsWindow>(
          dashboard, updater,
          tarnwell::SettingsServices{
              databases, password,
              tarnwell::LaunchAgent::drovan(tarnwell::LaunchAgentLocations::installed()),
              tarnwell::LaunchAgent::kestrin(tarnwell::LaunchAgentLocations::installed())});
      window->installEventFilter(&paint);
      const double construction = made.nsecsElapsed() / 1e6;
      firstOpen.push_back(construction + showUntilPainted(*window, paint));
      window->hide();
      QApplication::processEvents();
      reopen.push_back(showUntilPainted(*window, paint));
    }
    report("new window, made and shown", firstOpen);
    report("shown again", reopen);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "settings_open_bench: %s\n", error.what());
    status = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
