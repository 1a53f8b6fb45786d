/*
 * Seeds the link speed and six threshold settings in the config once. The values come from
 * WarningThresholds::defaultsFor at the detected speed. Each is written as text.
 */
#include "app/shell/threshold_seeding.h"

#include "app/settings/setting_text.h"
#include "data/store/config_store.h"
#include "data/store/warning_thresholds.h"
#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {

void seedDefaultThresholds(const DatabaseManager& databases,
                           const std::function<double()>& detectLinkSpeed) {
  // The throughput warning key alone decides whether seeding already happened.
  if (databases.config().stored(config_keys::kThroughputWarning)) return;
  const double speed = detectLinkSpeed();
  const auto write = [&](const ConfigKey& key, const std::string& text) {
    databases.setConfig(key.name, text);
  };
  // The speed is 1 or 10, so every product is finite and has its text.
  const auto gigabits = [](double value) { return gigabitText(value).value_or(""); };
  const auto whole = [](double value) { return wholeNumberText(value).value_or(""); };
  // Flags are stored as the words "true" and "false".
  const auto on = [](bool value) { return std::string(value ? "true" : "false"); };
  const WarningThresholds defaults = WarningThresholds::defaultsFor(speed);
  write(config_keys::kLinkSpeedGbps, gigabits(speed));
  write(config_keys::kPressureEnabled, on(defaults.pressureEnabled));
  write(config_keys::kPressureWarning, whole(defaults.pressureWarning));
  write(config_keys::kPressureCritical, whole(defaults.pressureCritical));
  write(config_keys::kThroughputEnabled, on(defaults.throughputEnabled));
  write(config_keys::kThroughputWarning, gigabits(defaults.throughputWarning));
  write(config_keys::kThroughputCritical, gigabits(defaults.throughputCritical));
  // %f prints six decimals, so a speed of 10 logs as "10.000000".
  Log::info("App", strformat("Seeded default thresholds for %f Gbps link", speed));
}

}  // namespace tarnwell
