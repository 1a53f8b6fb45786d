#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

// The exporter's Basic-authentication user name and password (a secret: never printed).
struct ExporterCredentials {
  std::string username;
  std::string password;
};

// Produces the /metrics body; called only for an authenticated GET of /metrics.
using MetricsGenerator = std::function<std::string()>;

// The complete response bytes for the bytes of one request read from a connection.
[[nodiscard]] std::string handleRequest(std::string_view request,
                                        const ExporterCredentials& credentials,
                                        const MetricsGenerator& generateMetrics);

// The first "Authorization: Basic" line decides; user and password compared in constant time.
[[nodiscard]] bool authenticate(const std::vector<std::string_view>& headers,
                                const ExporterCredentials& credentials);

[[nodiscard]] std::string httpResponse(std::string_view status, std::string_view body,
                                       std::string_view contentType,
                                       std::string_view extraHeaders = {});

// Equal texts; the time taken depends only on the length of `given`.
[[nodiscard]] bool constantTimeEquals(std::string_view given, std::string_view expected);

}  // namespace tarnwell
