#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/store/reference_time.h"

namespace tarnwell {

// ISO 8601 internet date-time in UTC, whole seconds: "2024-01-15T18:30:45Z".
[[nodiscard]] std::string internetDateTime(Instant instant);

// The shortest decimal text that reads back as exactly `seconds`, always with a fraction part:
// 727036245 gives "727036245.0".
[[nodiscard]] std::string decimalSecondsText(double seconds);

// "2025-03-01 09:30:00": UTC, from whole seconds since 1970-01-01 (years 1 to 9999).
[[nodiscard]] std::string formatUtcDateTime(int64_t unixSeconds);

// Reads "yyyy-MM-ddTHH:mm:ss" followed by "Z" or a "+hh:mm"/"-hh:mm" offset; nothing else.
[[nodiscard]] std::optional<Instant> parseInternetDateTime(std::string_view text);

}  // namespace tarnwell
