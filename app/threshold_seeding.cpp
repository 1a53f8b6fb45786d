#include "app/threshold_seeding.h"

#include "data/config_store.h"
#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {

void seedDefaultThresholds(const DatabaseManager& databases,
                           const std::function<double()>& detectLinkSpeed) {
  if (ConfigStore(databases).stored(config_keys::throughputWarning)) return;
  const double speed = detectLinkSpeed();
  const auto write = [&](const ConfigKey& key, const std::string& text) {
    databases.setConfig(key.name, text);
  };
  write(config_keys::linkSpeedGbps, gigabitText(speed));
  write(config_keys::pressureEnabled, "true");
  write(config_keys::pressureWarning, "60");
  write(config_keys::pressureCritical, "100");
  write(config_keys::throughputEnabled, "true");
  write(config_keys::throughputWarning, gigabitText(0.6 * speed));
  write(config_keys::throughputCritical, gigabitText(0.9 * speed));
  Log::info("App", strformat("Seeded default thresholds for %f Gbps link", speed));
}

}  // namespace tarnwell
