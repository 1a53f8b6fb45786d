#include "dashboard/model/main_dashboard_model.h"

#include <system_error>

#include "dashboard/model/import_helper_runs.h"
#include "dashboard/model/service_status_monitor.h"
#include "data/store/database_files.h"
#include "platform/service_probe.h"
#include "platform/system_paths.h"

namespace tarnwell {

MainModelOptions MainModelOptions::installed() {
  return {DatabaseManager::applicationSupportURL(),
          []() -> DatabaseManager& { return DatabaseManager::shared(); },
          paths::executableDirectory() / "drovan", kStatusPollInterval, kServiceProbeTimeLimit};
}

std::unique_ptr<DashboardViewModel> makeMainDashboardModel(const MainModelOptions& options) {
  std::error_code ignored;
  const bool existed = std::filesystem::exists(options.dataFolder / kLogsDatabaseFile, ignored);
  DatabaseManager& databases = options.openDatabases();
  auto model = std::make_unique<DashboardViewModel>(databases.logsPool(), databases.metricsPool(),
                                                    databases.otaLookup());
  model->attachMainServices(
      {&databases,
       std::make_unique<ServiceStatusMonitor>(options.statusInterval, options.probeTimeout),
       std::make_unique<ImportHelperRuns>(options.helperPath), existed});
  return model;
}

}  // namespace tarnwell
