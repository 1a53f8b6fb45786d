#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/exporter_authentication.h"

namespace tarnwell {

// True once `received` holds the end of a request's header: an empty line, after CR LF or a bare
// LF line end.
[[nodiscard]] bool headerEnded(std::string_view received);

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
