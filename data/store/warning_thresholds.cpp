#include "data/store/warning_thresholds.h"

#include <cmath>
#include <optional>
#include <string>

namespace tarnwell {

WarningThresholds WarningThresholds::defaultsFor(double linkSpeedGbps) {
  WarningThresholds defaults;
  defaults.throughputWarning = kWarningShare * linkSpeedGbps;
  defaults.throughputCritical = kCriticalShare * linkSpeedGbps;
  return defaults;
}

WarningThresholds WarningThresholds::read(const ConfigStore& store) {
  const WarningThresholds defaults = defaultsFor(readLinkSpeedGbps(store));
  const auto level = [&store](const ConfigKey& key, double fallback) {
    const auto text = store.stored(key);
    return (text ? parseConfigNumber(*text) : std::nullopt).value_or(fallback);
  };
  WarningThresholds stored;
  stored.pressureEnabled = store.switchOn(config_keys::pressureEnabled);
  stored.pressureWarning = store.number(config_keys::pressureWarning);
  stored.pressureCritical = store.number(config_keys::pressureCritical);
  stored.throughputEnabled = store.switchOn(config_keys::throughputEnabled);
  stored.throughputWarning = level(config_keys::throughputWarning, defaults.throughputWarning);
  stored.throughputCritical = level(config_keys::throughputCritical, defaults.throughputCritical);
  return stored;
}

double readLinkSpeedGbps(const ConfigStore& store) {
  const double speed = store.number(config_keys::linkSpeedGbps);
  return std::isfinite(speed) && speed > 0 ? speed : WarningThresholds::kFallbackLinkSpeedGbps;
}

}  // namespace tarnwell
