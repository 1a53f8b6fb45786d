#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/import/log_entry.h"
#include "data/import/raw_log_entry.h"

namespace re2 {
class RE2;
}

namespace tarnwell {

// Turns one exported log entry into one log_entries row: time, request id, event type and the
// fields its message carries. Stateless; never fails. The expressions are compiled once per
// process.
class LogParser {
 public:
  // One match: entry 0 the whole match, entry i group i (empty when the group took no part).
  using Groups = std::vector<std::optional<std::string_view>>;

  LogParser() = delete;

  [[nodiscard]] static LogEntry parse(const RawLogEntry& raw);

  // Seconds since 2001-01-01 00:00:00 UTC of an exported time text; 0 when unreadable. Reads
  // "yyyy-MM-dd HH:mm:ss.SSSSSSZ", "yyyy-MM-dd HH:mm:ssZ" and ISO 8601 internet date-time with
  // and without fractional seconds.
  [[nodiscard]] static double isoToCoreDataTimestamp(std::string_view text);

  // The first match of `pattern` anywhere in `text`; views point into `text`.
  [[nodiscard]] static std::optional<Groups> match(const re2::RE2& pattern, std::string_view text);

  static void parseUserAgent(std::string_view userAgent, LogEntry& entry);
  static void parseReceivedEvent(std::string_view message, LogEntry& entry);
  static void parseResponseEvent(std::string_view message, LogEntry& entry);
  static void parseTrafficSummaryEvent(std::string_view message, LogEntry& entry);
  static void parseCacheHitEvent(std::string_view message, LogEntry& entry);

  // value × the unit's multiplier (bytes 1, KB 1024, MB 1024², GB 1024³, else 1), truncated
  // towards zero; empty when the product is not finite or does not fit 64 bits.
  [[nodiscard]] static std::optional<int64_t> convertToBytes(double value, std::string_view unit);

  [[nodiscard]] static const re2::RE2& requestIdPattern();
  [[nodiscard]] static const re2::RE2& extendedRequestPattern();
  [[nodiscard]] static const re2::RE2& simpleRequestPattern();
  [[nodiscard]] static const re2::RE2& responseCodePattern();
  [[nodiscard]] static const re2::RE2& fileLengthPattern();
  [[nodiscard]] static const re2::RE2& trafficSummaryPattern();
  [[nodiscard]] static const re2::RE2& cachedAssetPattern();
  [[nodiscard]] static const re2::RE2& outgoingUrlPattern();
  [[nodiscard]] static const re2::RE2& clientPattern();
  [[nodiscard]] static const re2::RE2& modelPattern();
  [[nodiscard]] static const re2::RE2& iosVersionPattern();
  [[nodiscard]] static const re2::RE2& namespacePattern();
};

}  // namespace tarnwell
