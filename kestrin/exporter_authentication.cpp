/*
 * Checks HTTP Basic credentials for the exporter: authenticate takes the first Basic header line,
 * decodes its Base64 payload, splits it once at ':' and compares both halves with the configured
 * pair through constantTimeEquals. isUsableUsername screens a configured name so that this split
 * can recover it. Nothing is kept between calls.
 */
#include "kestrin/exporter_authentication.h"

#include <array>
#include <cctype>
#include <optional>

#include "kestrin/text_pieces.h"
#include "platform/ascii_case.h"
#include "platform/utf8.h"

namespace tarnwell {
namespace {

// Compared ignoring ASCII case after trimming; exactly one space must separate the scheme from the
// payload, which goes to the decoder as it stands.
constexpr std::string_view kBasicPrefix = "authorization: basic ";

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
  // Padded Base64 comes in groups of four characters, so any other length fails before decoding.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::array<int, 4> values{};
    int padding = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // '=' counts only in the third or fourth place of the last group; any character after it
      // fails at the check below.
      if (c == '=' && last && k >= 2) {
        ++padding;
        values[k] = 0;
        continue;
      }
      if (padding > 0) return std::nullopt;
      values[k] = base64Value(c);
      if (values[k] < 0) return std::nullopt;
    }
    // Four six-bit values make one 24-bit group, cut into three bytes from high to low; one '='
    // drops the last byte and two drop the last two.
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

}  // namespace

bool constantTimeEquals(std::string_view given, std::string_view expected) {
  volatile unsigned char difference = given.size() == expected.size() ? 0 : 1;
  // Reading expected modulo its length lets the loop run over all of given's bytes whatever the
  // lengths, and span 1 avoids a modulo by zero; a length mismatch has already set difference to
  // 1.
  const size_t span = expected.empty() ? 1 : expected.size();
  for (size_t i = 0; i < given.size(); ++i) {
    const unsigned char other =
        expected.empty() ? 0 : static_cast<unsigned char>(expected[i % span]);
    difference = difference | (static_cast<unsigned char>(given[i]) ^ other);
  }
  return difference == 0 && !expected.empty();
}

bool isUsableUsername(std::string_view username) {
  if (!isValidUtf8(username)) return false;
  for (size_t i = 0; i < username.size(); ++i) {
    const auto byte = static_cast<unsigned char>(username[i]);
    if (byte == ':' || byte < 0x20 || byte == 0x7F) return false;
    // U+0080 to U+009F, the C1 controls, are 0xC2 followed by 0x80 to 0x9F in UTF-8.
    if (byte == 0xC2 && i + 1 < username.size() &&
        static_cast<unsigned char>(username[i + 1]) <= 0x9F) {
      return false;
    }
  }
  return true;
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
    // Bitwise & combines the results without the early exit that && would take.
    return userMatches & passwordMatches;
  }
  return false;
}

}  // namespace tarnwell
