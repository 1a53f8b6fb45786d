#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/exporter_authentication.h"

namespace tarnwell {

// True once `received` holds the end of a request's header: an empty line, after CR LF or a bare
// LF line end.
[[nodiscard]] bool headerEnded(std::string_view received);

// A scrape is answered within this: a scraper's usual time-out is 10 s, and the figures are worth
// nothing to it once it has given up.
inline constexpr std::chrono::milliseconds kScrapeTimeBudget{5000};

// How long the scrape in `request` may take: kScrapeTimeBudget, or three quarters of the time
// its X-Prometheus-Scrape-Timeout-Seconds header says the scraper waits, when that is shorter.
[[nodiscard]] std::chrono::milliseconds scrapeTimeBudget(std::string_view request);

// The complete response to the bytes of one request read from a connection; nothing for an
// authenticated GET of /metrics, which metricsResponse() answers.
[[nodiscard]] std::optional<std::string> responseWithoutMetrics(
    std::string_view request, const ExporterCredentials& credentials);

// The 200 response carrying a /metrics body.
[[nodiscard]] std::string metricsResponse(std::string_view body);

[[nodiscard]] std::string httpResponse(std::string_view status, std::string_view body,
                                       std::string_view contentType,
                                       std::string_view extraHeaders = {});

}  // namespace tarnwell
