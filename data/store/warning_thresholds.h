#pragma once

#include "data/store/config_store.h"

namespace tarnwell {

// The warning levels of cache pressure (percent) and peak throughput (Gbit/s) with their two
// switches, as the seeding writes them, the settings window edits them and the dashboard and
// its warnings read them.
struct WarningThresholds {
  // The throughput levels' shares of the link speed.
  static constexpr double kWarningShare = 0.6;
  static constexpr double kCriticalShare = 0.9;
  // The link speed that stands in for one that is not a positive number.
  static constexpr double kFallbackLinkSpeedGbps = 1.0;

  bool pressureEnabled = true;
  double pressureWarning = 60;
  double pressureCritical = 100;
  bool throughputEnabled = true;
  double throughputWarning = kWarningShare * kFallbackLinkSpeedGbps;
  double throughputCritical = kCriticalShare * kFallbackLinkSpeedGbps;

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
