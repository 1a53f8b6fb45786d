#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/queries/metrics_repository.h"
#include "data/store/config_store.h"
#include "kestrin/nagios_result.h"
#include "platform/service_probe.h"

namespace tarnwell {

enum class ThresholdCheck { pressure, efficiency, throughput, rejected };

// Nothing for a name that is not one of the four threshold checks (compared exactly).
[[nodiscard]] std::optional<ThresholdCheck> thresholdCheckNamed(std::string_view name);

// The warning and critical texts in use, as written; an empty text switches its level off.
struct ThresholdTexts {
  std::string warning;
  std::string critical;
};

// The given texts, each falling back to the check's default from the configuration.
[[nodiscard]] ThresholdTexts resolveThresholds(ThresholdCheck check,
                                               const std::optional<std::string>& warning,
                                               const std::optional<std::string>& critical,
                                               const ConfigStore& config);

// Bits per second from a gigabit setting; one that does not read as a number counts as the
// key's default.
[[nodiscard]] std::string throughputDefault(const ConfigStore& config, const ConfigKey& gigabits);

[[nodiscard]] CheckResult statusCheck(const ServiceProbeResult& probe, const std::string& host);

// Reads the check's figures over all stored rows and judges them; a failed read is UNKNOWN.
[[nodiscard]] CheckResult thresholdCheck(ThresholdCheck check, const MetricsRepository& metrics,
                                         const ThresholdTexts& thresholds, const std::string& host);

}  // namespace tarnwell
