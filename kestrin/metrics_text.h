#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/queries/metrics_repository.h"
#include "platform/service_status.h"

namespace tarnwell {

// The figures of one scrape. The reads stop at the first failure: the figures read before it
// are kept and `failure` holds its description.
struct MetricsFigures {
  std::optional<MetricsRepository::VolumeStats> volume;
  std::optional<MetricsRepository::CacheEfficiency> efficiency;
  std::optional<MetricsRepository::PeakThroughput> peak;
  std::optional<std::string> failure;
};

// Figures of which none was read, because of `failure`.
[[nodiscard]] MetricsFigures unreadFigures(std::string failure);

// Volume, then efficiency, then peak throughput, all over every stored row.
[[nodiscard]] MetricsFigures readMetricsFigures(const MetricsRepository& metrics);

// Backslash and double quote escaped for a label value.
[[nodiscard]] std::string escapeLabelValue(std::string_view value);

// The exposition text of the thirteen families, ending in the NOTE line when a read failed.
[[nodiscard]] std::string formatMetrics(std::string_view host, const ServiceStatus& status,
                                        const MetricsFigures& figures);

}  // namespace tarnwell
