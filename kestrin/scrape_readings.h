#pragma once

#include <functional>

#include "kestrin/metrics_text.h"
#include "platform/service_status.h"

namespace tarnwell {

// What one scrape shows: the service's status and the metrics database's figures.
struct ScrapeReadings {
  ServiceStatus status;
  MetricsFigures figures;
};

// Asks the status tool on a thread of its own while the figures are read on the caller's, and
// waits for both: a status tool that hangs takes none of the time the reads have.
[[nodiscard]] ScrapeReadings readScrape(const std::function<ServiceStatus()>& readStatus,
                                        const std::function<MetricsFigures()>& readFigures);

}  // namespace tarnwell
