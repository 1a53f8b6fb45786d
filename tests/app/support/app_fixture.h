#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <memory>
#include <optional>
#include <string>

#include "app/tarnwell_app.h"
#include "data/database_manager.h"
#include "tests/dashboard_views/support/dashboard_fixture_data.h"
#include "tests/support/temp_dir.h"

namespace tarnwell::testing {

// Halvane's application object over its own data folder holding `days` of traffic up to now,
// with TARNWELL_SYSTEM_ROOT pointing at an empty fake machine for this scope.
class AppFixture {
 public:
  explicit AppFixture(int days = 20) : databases_(folder_.path(), std::nullopt) {
    if (const char* root = ::getenv("TARNWELL_SYSTEM_ROOT")) savedRoot_ = root;
    ::setenv("TARNWELL_SYSTEM_ROOT", (folder_ / "root").c_str(), 1);
    if (days > 0) {
      const QDateTime end = QDateTime::currentDateTimeUtc();
      fillRealisticData(databases_, end.addDays(-days), end);
    }
    const MainModelOptions options{folder_.path(),
                                   [this]() -> DatabaseManager& { return databases_; },
                                   folder_.path() / "no-helper" / "drovan", std::chrono::hours(1)};
    app_ = std::make_unique<TarnwellApp>(options);
  }
  AppFixture(const AppFixture&) = delete;
  AppFixture& operator=(const AppFixture&) = delete;
  ~AppFixture() {
    app_.reset();
    if (savedRoot_) {
      ::setenv("TARNWELL_SYSTEM_ROOT", savedRoot_->c_str(), 1);
    } else {
      ::unsetenv("TARNWELL_SYSTEM_ROOT");
    }
  }

  [[nodiscard]] TarnwellApp& app() { return *app_; }
  [[nodiscard]] AppDelegate& delegate() { return app_->delegate(); }
  [[nodiscard]] DashboardViewModel& model() { return app_->delegate().viewModel(); }
  [[nodiscard]] DatabaseManager& databases() { return databases_; }
  [[nodiscard]] const TempDir& folder() const { return folder_; }

  // Launches and waits until the main window is shown with its dashboard loaded.
  bool launchLoaded() {
    app_->launch();
    return QTest::qWaitForWindowExposed(&app_->mainWindow()) && QTest::qWaitFor([this] {
             return model().dataState() == DashboardViewModel::DataState::loaded &&
                    !model().isLoading() && app_->delegate().toolbarConfigured();
           });
  }

 private:
  TempDir folder_;
  std::optional<std::string> savedRoot_;
  DatabaseManager databases_;
  std::unique_ptr<TarnwellApp> app_;
};

}  // namespace tarnwell::testing
