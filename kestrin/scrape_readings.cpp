#include "kestrin/scrape_readings.h"

#include <future>

namespace tarnwell {

ScrapeReadings readScrape(const std::function<ServiceStatus()>& readStatus,
                          const std::function<MetricsFigures()>& readFigures) {
  // The status tool is started and waited for on this thread, which outlives it.
  std::future<ServiceStatus> status = std::async(std::launch::async, readStatus);
  ScrapeReadings readings;
  readings.figures = readFigures();
  readings.status = status.get();
  return readings;
}

}  // namespace tarnwell
