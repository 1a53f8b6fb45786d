#include "app/shell/threshold_seeding.h"

#include "app/settings/setting_text.h"
#include "data/store/config_store.h"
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
  // The speed is 1 or 10, so every product is finite and has its text.
  const auto gigabits = [](double value) { return gigabitText(value).value_or(""); };
  write(config_keys::linkSpeedGbps, gigabits(speed));
  write(config_keys::pressureEnabled, "true");
  write(config_keys::pressureWarning, "60");
  write(config_keys::pressureCritical, "100");
  write(config_keys::throughputEnabled, "true");
  write(config_keys::throughputWarning, gigabits(0.6 * speed));
  write(config_keys::throughputCritical, gigabits(0.9 * speed));
  Log::info("App", strformat("Seeded default thresholds for %f Gbps link", speed));
}

}  // namespace tarnwell
