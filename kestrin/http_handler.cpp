#include "kestrin/http_handler.h"

#include <array>
#include <cctype>

#include "kestrin/text_pieces.h"

namespace tarnwell {
namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kExpositionText = "text/plain; version=0.0.4; charset=utf-8";
constexpr std::string_view kBasicPrefix = "authorization: basic ";

bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned int codePoint = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    const unsigned int minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard Base64 with padding; any character outside the alphabet fails.
std::optional<std::string> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::array<int, 4> values{};
    int padding = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        ++padding;
        values[k] = 0;
        continue;
      }
      if (padding > 0) return std::nullopt;
      values[k] = base64Value(c);
      if (values[k] < 0) return std::nullopt;
    }
    const unsigned int group = (static_cast<unsigned int>(values[0]) << 18) |
                               (static_cast<unsigned int>(values[1]) << 12) |
                               (static_cast<unsigned int>(values[2]) << 6) |
                               static_cast<unsigned int>(values[3]);
    bytes += static_cast<char>((group >> 16) & 0xFF);
    if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return bytes;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != lowerPrefix[i]) return false;
  }
  return true;
}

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

bool constantTimeEquals(std::string_view given, std::string_view expected) {
  volatile unsigned char difference = given.size() == expected.size() ? 0 : 1;
  const size_t span = expected.empty() ? 1 : expected.size();
  for (size_t i = 0; i < given.size(); ++i) {
    const unsigned char other =
        expected.empty() ? 0 : static_cast<unsigned char>(expected[i % span]);
    difference = difference | (static_cast<unsigned char>(given[i]) ^ other);
  }
  return difference == 0 && !expected.empty();
}

bool authenticate(const std::vector<std::string_view>& headers,
                  const ExporterCredentials& credentials) {
  for (const std::string_view header : headers) {
    const std::string_view line = trimSpacesAndTabs(header);
    if (!startsWithIgnoringAsciiCase(line, kBasicPrefix)) continue;
    const auto decoded = decodeBase64(line.substr(kBasicPrefix.size()));
    if (!decoded || !isValidUtf8(*decoded)) return false;
    const auto pieces = splitOnceDroppingEmpty(*decoded, ':');
    if (pieces.size() != 2) return false;
    // Both comparisons always run, so the time taken does not tell which one failed.
    const bool userMatches = constantTimeEquals(pieces[0], credentials.username);
    const bool passwordMatches = constantTimeEquals(pieces[1], credentials.password);
    return userMatches & passwordMatches;
  }
  return false;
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
  return received.find("\n\n") != std::string_view::npos ||
         received.find("\n\r\n") != std::string_view::npos;
}

std::optional<std::string> responseWithoutMetrics(std::string_view request,
                                                  const ExporterCredentials& credentials) {
  if (!isValidUtf8(request)) request = {};
  const auto lines = splitLines(request);
  const auto parts = splitDroppingEmpty(lines.front(), ' ');
  if (parts.size() < 2) return httpResponse("400 Bad Request", "Bad Request\n", kPlainText);
  if (parts[0] != "GET") {
    return httpResponse("405 Method Not Allowed", "Method Not Allowed\n", kPlainText);
  }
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
