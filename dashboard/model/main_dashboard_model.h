#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "dashboard/model/dashboard_view_model.h"
#include "data/store/database_manager.h"
#include "platform/service_probe.h"

namespace tarnwell {

// How often the main window asks for the caching service's status.
inline constexpr std::chrono::milliseconds kStatusPollInterval = std::chrono::seconds(30);

// Where the main model finds the outside world. The defaults are the installed layout; tests
// and benchmarks point them at fixtures.
struct MainModelOptions {
  std::filesystem::path dataFolder;                 // where "logs.db" is looked for
  std::function<DatabaseManager&()> openDatabases;  // opens (or returns) the databases
  std::filesystem::path helperPath;                 // the drovan executable
  std::chrono::milliseconds statusInterval{kStatusPollInterval};   // period of the probe loop
  std::chrono::milliseconds probeTimeout{kServiceProbeTimeLimit};  // a probe still running is ended

  // DatabaseManager::applicationSupportURL(), DatabaseManager::shared(), drovan beside the
  // running executable, kStatusPollInterval, kServiceProbeTimeLimit.
  [[nodiscard]] static MainModelOptions installed();
};

// The main window's model over the user's own databases: notes whether logs.db exists, opens
// the databases (in that order) and attaches the main services.
[[nodiscard]] std::unique_ptr<DashboardViewModel> makeMainDashboardModel(
    const MainModelOptions& options);

}  // namespace tarnwell
