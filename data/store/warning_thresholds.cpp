/*
 * Derives the throughput warning levels from the link speed and reads the stored thresholds from a
 * ConfigStore. read first computes the defaults for the stored link speed. Only the throughput
 * levels fall back to those defaults; the switches and pressure levels come straight from the
 * store's switchOn and number.
 */
#include "data/store/warning_thresholds.h"

#include <cmath>
#include <optional>
#include <string>

namespace tarnwell {

WarningThresholds WarningThresholds::defaultsFor(double linkSpeedGbps) {
  WarningThresholds defaults;
  // At the fallback link speed this reproduces the keys' own defaults, and the levels scale in
  // proportion to any other speed.
  defaults.throughputWarning = kWarningShare * linkSpeedGbps;
  defaults.throughputCritical = kCriticalShare * linkSpeedGbps;
  return defaults;
}

WarningThresholds WarningThresholds::read(const ConfigStore& store) {
  const WarningThresholds defaults = defaultsFor(readLinkSpeedGbps(store));
  // A missing key and stored text that parseConfigNumber rejects both give the fallback.
  const auto level = [&store](const ConfigKey& key, double fallback) {
    const auto text = store.stored(key);
    return (text ? parseConfigNumber(*text) : std::nullopt).value_or(fallback);
  };
  WarningThresholds stored;
  stored.pressureEnabled = store.switchOn(config_keys::kPressureEnabled);
  stored.pressureWarning = store.number(config_keys::kPressureWarning);
  stored.pressureCritical = store.number(config_keys::kPressureCritical);
  stored.throughputEnabled = store.switchOn(config_keys::kThroughputEnabled);
  stored.throughputWarning = level(config_keys::kThroughputWarning, defaults.throughputWarning);
  stored.throughputCritical = level(config_keys::kThroughputCritical, defaults.throughputCritical);
  return stored;
}

double readLinkSpeedGbps(const ConfigStore& store) {
  const double speed = store.number(config_keys::kLinkSpeedGbps);
  // NaN and infinity fail isfinite, and zero or a negative speed fails the second test.
  return std::isfinite(speed) && speed > 0 ? speed : WarningThresholds::kFallbackLinkSpeedGbps;
}

}  // namespace tarnwell
