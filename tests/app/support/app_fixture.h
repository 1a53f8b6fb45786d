#pragma once

#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/shell/tarnwell_app.h"
#include "data/store/database_manager.h"
#include "tests/dashboard/views/support/dashboard_fixture_data.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/hang_limit.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

// Lets GoogleTest print texts in failure messages.
// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest looks for
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tarnwell::testing {

// Halvane's application object over its own data folder holding `days` of traffic up to now,
// on a fake machine: TARNWELL_SYSTEM_ROOT is root(), the user's systemd units go to
// config/systemd/user, and the import helper's agent looks for drovan in programs() (empty
// until a test puts one there) with the build's unit templates. No update feed.
class AppFixture {
 public:
  explicit AppFixture(int days = 20) : databases_(madeFolder(folder_ / "data"), std::nullopt) {
    if (days > 0) {
      const QDateTime end = QDateTime::currentDateTimeUtc();
      fillRealisticData(databases_, end.addDays(-days), end);
    }
    const MainModelOptions options{folder_ / "data",
                                   [this]() -> DatabaseManager& { return databases_; },
                                   folder_ / "no-helper" / "drovan", std::chrono::hours(1)};
    const LaunchAgentLocations agents{programs(),
                                      std::filesystem::path(TARNWELL_SHARE_DIR) / "systemd"};
    app_ = std::make_unique<TarnwellApp>(options, agents, QUrl());
  }
  AppFixture(const AppFixture&) = delete;
  AppFixture& operator=(const AppFixture&) = delete;
  ~AppFixture() { app_.reset(); }

  [[nodiscard]] TarnwellApp& app() { return *app_; }
  [[nodiscard]] AppDelegate& delegate() { return app_->delegate(); }
  [[nodiscard]] DashboardViewModel& model() { return app_->delegate().viewModel(); }
  [[nodiscard]] DatabaseManager& databases() { return databases_; }
  [[nodiscard]] std::filesystem::path root() const { return root_.path(); }
  [[nodiscard]] std::filesystem::path programs() const { return folder_ / "programs"; }
  [[nodiscard]] std::filesystem::path unitFolder() const { return folder_ / "config/systemd/user"; }

  // Launches and waits until the main window is shown with its dashboard loaded.
  bool launchLoaded() {
    app_->launch();
    return shownAndExposed(app_->mainWindow()) &&
           QTest::qWaitFor(
               [this] {
                 return model().dataState() == DashboardViewModel::DataState::loaded &&
                        !model().isLoading() && app_->delegate().toolbarConfigured();
               },
               testing::kHangLimitMs);
  }

  // The main window is shown on the event loop's next turn after the launch.
  static bool shownAndExposed(QWidget& window) {
    return QTest::qWaitFor([&] { return window.isVisible(); }, testing::kHangLimitMs) &&
           QTest::qWaitForWindowExposed(&window, testing::kHangLimitMs);
  }

 private:
  static std::filesystem::path madeFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return folder;
  }

  TempDir folder_;
  FakeSystemRoot root_{folder_ / "root"};
  ScopedEnv configHome_{"XDG_CONFIG_HOME", (folder_ / "config").c_str()};
  DatabaseManager databases_;
  std::unique_ptr<TarnwellApp> app_;
};

}  // namespace tarnwell::testing
