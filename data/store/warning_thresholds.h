#pragma once

#include "data/store/config_store.h"

namespace tarnwell {

// The warning levels of cache pressure (percent) and peak throughput (Gbit/s) with their two
// switches, as the seeding writes them, the settings window edits them and the dashboard and
// its warnings read them.
struct WarningThresholds {
  // The link speed that stands in for one that is not a positive number.
  static constexpr double kFallbackLinkSpeedGbps = defaultNumber(config_keys::kLinkSpeedGbps);
  // The throughput levels' shares of the link speed: the keys' defaults are for the default link.
  static constexpr double kWarningShare =
      defaultNumber(config_keys::kThroughputWarning) / kFallbackLinkSpeedGbps;
  static constexpr double kCriticalShare =
      defaultNumber(config_keys::kThroughputCritical) / kFallbackLinkSpeedGbps;

  bool pressureEnabled = defaultSwitch(config_keys::kPressureEnabled);
  double pressureWarning = defaultNumber(config_keys::kPressureWarning);
  double pressureCritical = defaultNumber(config_keys::kPressureCritical);
  bool throughputEnabled = defaultSwitch(config_keys::kThroughputEnabled);
  double throughputWarning = defaultNumber(config_keys::kThroughputWarning);
  double throughputCritical = defaultNumber(config_keys::kThroughputCritical);

  bool operator==(const WarningThresholds&) const = default;

  // The defaults for a link of `linkSpeedGbps`.
  [[nodiscard]] static WarningThresholds defaultsFor(double linkSpeedGbps);
  // The stored levels; a missing or unreadable pressure level reads as its key's default, a
  // throughput level as its share of readLinkSpeedGbps().
  [[nodiscard]] static WarningThresholds read(const ConfigStore& store);
};

// The stored link speed; one that is not a positive finite number reads as 1 Gbit/s.
[[nodiscard]] double readLinkSpeedGbps(const ConfigStore& store);

}  // namespace tarnwell
