/*
 * Builds the exporter's HTTP/1.1 responses from raw request bytes. headerEnded tells a reader when
 * a request's header is complete. responseWithoutMetrics answers every request except an
 * authenticated GET of /metrics, which metricsResponse answers with a body made elsewhere, and
 * scrapeTimeBudget derives how long making that body may take. Requests are split at CR LF, and
 * every response closes the connection.
 */
#include "kestrin/http_handler.h"

#include <array>
#include <cctype>
#include <cstdint>

#include "kestrin/exporter_authentication.h"
#include "kestrin/text_pieces.h"
#include "platform/ascii_case.h"
#include "platform/utf8.h"

namespace tarnwell {
namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kExpositionText = "text/plain; version=0.0.4; charset=utf-8";

// Lines end at every CR LF pair; a bare LF stays inside its line.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

}  // namespace

std::chrono::milliseconds scrapeTimeBudget(std::string_view request) {
  constexpr std::string_view kHeader = "x-prometheus-scrape-timeout-seconds:";
  const auto lines = splitLines(request);
  // Starting at 1 skips the request line, and the first empty line ends the header, so body lines
  // are never read as headers.
  for (size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
    if (!startsWithIgnoringAsciiCase(lines[i], kHeader)) continue;
    const auto seconds = parseStrictDouble(trimSpacesAndTabs(lines[i].substr(kHeader.size())));
    // A value that is no positive time is ignored, as is every later header of the name.
    if (!seconds || !(*seconds > 0)) break;
    // Three quarters of the seconds, in milliseconds: a header of 4 gives 3000 ms, while 10 gives
    // 7500, which is not below the 5000 ms default, so the default is kept.
    const double milliseconds = *seconds * 750.0;
    if (milliseconds >= static_cast<double>(kScrapeTimeBudget.count())) break;
    return std::chrono::milliseconds(static_cast<int64_t>(milliseconds));
  }
  return kScrapeTimeBudget;
}

std::string httpResponse(std::string_view status, std::string_view body,
                         std::string_view contentType, std::string_view extraHeaders) {
  std::string response;
  response.reserve(body.size() + 160);
  response.append("HTTP/1.1 ").append(status).append("\r\n");
  response.append("Content-Type: ").append(contentType).append("\r\n");
  response.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  response.append("Connection: close\r\n");
  response.append(extraHeaders);
  response.append("\r\n");
  response.append(body);
  return response;
}

bool headerEnded(std::string_view received) {
  // A CR LF header ends in CR LF CR LF, which contains "\n\r\n"; a client using bare LF ends with
  // "\n\n".
  return received.find("\n\n") != std::string_view::npos ||
         received.find("\n\r\n") != std::string_view::npos;
}

std::optional<std::string> responseWithoutMetrics(std::string_view request,
                                                  const ExporterCredentials& credentials) {
  // Undecodable bytes are treated as an empty request, which has no method or path and so gets
  // 400.
  if (!isValidUtf8(request)) request = {};
  const auto lines = splitLines(request);
  const auto parts = splitDroppingEmpty(lines.front(), ' ');
  if (parts.size() < 2) return httpResponse("400 Bad Request", "Bad Request\n", kPlainText);
  if (parts[0] != "GET") {
    return httpResponse("405 Method Not Allowed", "Method Not Allowed\n", kPlainText);
  }
  // The method is checked before the credentials and the credentials before the path, so an
  // unauthenticated client gets 401 for any path.
  if (!authenticate(lines, credentials)) {
    return httpResponse("401 Unauthorized", "Unauthorized\n", kPlainText,
                        "WWW-Authenticate: Basic realm=\"Halvane\"\r\n");
  }
  if (parts[1] == "/metrics") return std::nullopt;
  return httpResponse("404 Not Found", "Not Found\n", kPlainText);
}

std::string metricsResponse(std::string_view body) {
  return httpResponse("200 OK", body, kExpositionText);
}

}  // namespace tarnwell
