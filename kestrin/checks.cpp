/*
 * Turns stored cache metrics and the service probe into Nagios check results, each made of a
 * status, a message naming the host and performance data items. thresholdCheck dispatches to one
 * builder per check. Each builder reads its figure from the MetricsRepository, judges it against
 * the warning and critical texts, and puts the check's own item ahead of its byte counters.
 * resolveThresholds supplies those texts: given ones as written, otherwise defaults from the
 * configuration or fixed values. Any exception from reading metrics becomes an UNKNOWN result.
 */
#include "kestrin/checks.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include "kestrin/nagios_threshold.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

// Decimal gigabits: throughput is converted to bits per second with 10^9.
constexpr double kBitsPerGigabit = 1'000'000'000.0;

// Drops the fraction; saturates where the value does not fit (nothing sensible exists there).
int64_t truncateToInt64(double value) {
  // NaN has no integer value, so 0 is given. 2^63 is already past int64's maximum of 2^63-1, hence
  // >=, while -2^63 itself fits, so only values below it saturate. Example: 1.5e19 gives INT64_MAX
  // and -3.7 gives -3.
  if (std::isnan(value)) return 0;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

std::string decimal(int64_t value) { return std::to_string(value); }

PerfData counter(const char* label, int64_t value) {
  // Unit "c" marks the item as a counter; the threshold and bound fields stay empty.
  return PerfData{label, decimal(value), "c", "", "", "", ""};
}

// The check's own item: its thresholds as written, a minimum of 0 and an optional maximum.
PerfData thresholdItem(const char* label, std::string value, const char* uom,
                       const ThresholdTexts& thresholds, const char* max) {
  // Fields go label, value, unit, warning, critical, minimum, maximum; an empty max leaves the
  // upper bound open.
  return PerfData{label, std::move(value), uom, thresholds.warning, thresholds.critical, "0", max};
}

// Bytes delivered to clients, children and peers, after the check's own item.
std::vector<PerfData> withDeliveryCounters(PerfData item,
                                           const MetricsRepository::VolumeStats& volume,
                                           PerfData firstCounter) {
  // Five items in a fixed order: the check's item, the check-specific counter, then the three
  // delivery counters.
  return {std::move(item), std::move(firstCounter),
          counter("bytes_to_clients", volume.bytesToClients),
          counter("bytes_to_children", volume.bytesToChildren),
          counter("bytes_to_peers", volume.bytesToPeers)};
}

NagiosStatus judge(double value, const ThresholdTexts& thresholds) {
  // Critical is tried first, so a value beyond both levels reports CRITICAL. A text that does not
  // parse gives no threshold and leaves its level unchecked. Example: 95 with warning "80" and
  // critical "90" is critical.
  const auto critical = NagiosThreshold::parse(thresholds.critical);
  if (critical && critical->alerts(value)) return NagiosStatus::critical;
  const auto warning = NagiosThreshold::parse(thresholds.warning);
  if (warning && warning->alerts(value)) return NagiosStatus::warning;
  return NagiosStatus::ok;
}

CheckResult pressureResult(const MetricsRepository& metrics, const ThresholdTexts& thresholds,
                           const std::string& host) {
  const int pressure = metrics.getCacheEfficiency().pressure;
  const auto volume = metrics.getTotalVolume();
  return {judge(pressure, thresholds), host + ": cache pressure " + std::to_string(pressure) + "%",
          withDeliveryCounters(
              thresholdItem("pressure", std::to_string(pressure), "%", thresholds, "100"), volume,
              counter("bytes_purged", volume.bytesPurged))};
}

CheckResult efficiencyResult(const MetricsRepository& metrics, const ThresholdTexts& thresholds,
                             const std::string& host) {
  const double percent = metrics.getCacheEfficiency().efficiency;
  const auto volume = metrics.getTotalVolume();
  // The message rounds to two decimals and the item to one, while the judgement uses the unrounded
  // value.
  return {judge(percent, thresholds),
          strformat("%s: cache efficiency %.2f%%", host.c_str(), percent),
          {thresholdItem("efficiency", strformat("%.1f", percent), "%", thresholds, "100"),
           counter("bytes_cached", volume.bytesFromCache),
           counter("bytes_origin", volume.bytesFromOrigin),
           counter("bytes_peers", volume.bytesFromPeers),
           counter("bytes_parents", volume.bytesFromParents)}};
}

CheckResult throughputResult(const MetricsRepository& metrics, const ThresholdTexts& thresholds,
                             const std::string& host) {
  const double gbps = metrics.getPeakThroughput().gbps;
  const auto volume = metrics.getTotalVolume();
  // Judged in bits per second, the unit of the throughput defaults, while the message keeps
  // gigabits. Example: 2.5 Gbps is judged as 2.5e9 and reported as item 2500000000.
  const double bitsPerSecond = gbps * kBitsPerGigabit;
  return {
      judge(bitsPerSecond, thresholds),
      strformat("%s: peak throughput %.2f Gbps", host.c_str(), gbps),
      withDeliveryCounters(thresholdItem("throughput_bps", decimal(truncateToInt64(bitsPerSecond)),
                                         "", thresholds, ""),
                           volume, counter("bytes_served", volume.bytesTotal))};
}

CheckResult rejectedResult(const MetricsRepository& metrics, const ThresholdTexts& thresholds,
                           const std::string& host) {
  const int64_t rejected = metrics.getLatestHourStats().requestsRejected;
  return {judge(static_cast<double>(rejected), thresholds),
          rejected == 0 ? host + ": no rejected requests"
                        : host + ": " + decimal(rejected) + " rejected requests in last hour",
          {thresholdItem("rejected", decimal(rejected), "", thresholds, "")}};
}

}  // namespace

// Exact, case-sensitive match; "status" is not a threshold check and yields nothing.
std::optional<ThresholdCheck> thresholdCheckNamed(std::string_view name) {
  if (name == "pressure") return ThresholdCheck::pressure;
  if (name == "efficiency") return ThresholdCheck::efficiency;
  if (name == "throughput") return ThresholdCheck::throughput;
  if (name == "rejected") return ThresholdCheck::rejected;
  return std::nullopt;
}

std::string throughputDefault(const ConfigStore& config, const ConfigKey& gigabits) {
  // Example: a setting of 1.5 gives "1500000000"; any fraction of a bit is dropped.
  return decimal(truncateToInt64(config.number(gigabits) * kBitsPerGigabit));
}

ThresholdTexts resolveThresholds(ThresholdCheck check, const std::optional<std::string>& warning,
                                 const std::optional<std::string>& critical,
                                 const ConfigStore& config) {
  // Defaults are looked up only for a level that was not given.
  auto pick = [](const std::optional<std::string>& given, const auto& fallback) {
    return given ? *given : fallback();
  };
  switch (check) {
    case ThresholdCheck::pressure:
      return {pick(warning, [&] { return config.text(config_keys::kPressureWarning); }),
              pick(critical, [&] { return config.text(config_keys::kPressureCritical); })};
    case ThresholdCheck::efficiency:
      // Fixed defaults: a trailing colon alerts below the value, so under 70% warns and under 50%
      // is critical.
      return {warning.value_or("70:"), critical.value_or("50:")};
    case ThresholdCheck::throughput:
      return {
          pick(warning, [&] { return throughputDefault(config, config_keys::kThroughputWarning); }),
          pick(critical,
               [&] { return throughputDefault(config, config_keys::kThroughputCritical); })};
    case ThresholdCheck::rejected:
      break;
  }
  // The rejected check falls out of the switch to the fixed defaults "1" and "10", so more than
  // one rejected request warns and more than ten is critical.
  return {warning.value_or("1"), critical.value_or("10")};
}

CheckResult statusCheck(const ServiceProbeResult& probe, const std::string& host) {
  const std::vector<PerfData> inactive{{"active", "0", "", "", "", "", ""}};
  switch (probe.outcome) {
    case ServiceProbeResult::Outcome::notAvailable:
      return {NagiosStatus::unknown, "AssetCacheManagerUtil not available", inactive};
    case ServiceProbeResult::Outcome::failed:
      return {NagiosStatus::unknown,
              "AssetCacheManagerUtil exited with status " + std::to_string(probe.exitStatus),
              inactive};
    case ServiceProbeResult::Outcome::unparsable:
      return {NagiosStatus::unknown, "Could not parse AssetCacheManagerUtil output", inactive};
    case ServiceProbeResult::Outcome::reported:
      break;
  }
  // A reported outcome without a status falls back to a default ServiceStatus, which then goes
  // through the branches below by its activated and active fields.
  const ServiceStatus status = probe.status.value_or(ServiceStatus{});
  if (status.activated && status.active) {
    return {NagiosStatus::ok,
            "Content Caching active on " + host,
            {{"active", "1", "", "", "", "", ""}}};
  }
  if (status.activated) {
    return {NagiosStatus::warning, "Content Caching registered but not active on " + host,
            inactive};
  }
  return {NagiosStatus::critical, "Content Caching not enabled on " + host, inactive};
}

CheckResult thresholdCheck(ThresholdCheck check, const MetricsRepository& metrics,
                           const ThresholdTexts& thresholds, const std::string& host) {
  // The rejected case leaves the switch so that every value reaches a return, and the try covers
  // all four builders.
  try {
    switch (check) {
      case ThresholdCheck::pressure:
        return pressureResult(metrics, thresholds, host);
      case ThresholdCheck::efficiency:
        return efficiencyResult(metrics, thresholds, host);
      case ThresholdCheck::throughput:
        return throughputResult(metrics, thresholds, host);
      case ThresholdCheck::rejected:
        break;
    }
    return rejectedResult(metrics, thresholds, host);
  } catch (const std::exception& error) {
    return {NagiosStatus::unknown, std::string("Failed to read metrics: ") + error.what(), {}};
  }
}

}  // namespace tarnwell
