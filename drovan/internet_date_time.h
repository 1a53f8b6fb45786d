#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/reference_time.h"

namespace tarnwell {

// "2025-03-01T09:30:00Z": UTC, whole seconds (any fraction is dropped).
[[nodiscard]] std::string formatInternetDateTime(Instant instant);

// "2025-03-01 09:30:00": UTC, from whole seconds since 1970-01-01 (years 1 to 9999).
[[nodiscard]] std::string formatUtcDateTime(int64_t unixSeconds);

// Reads "yyyy-MM-ddTHH:mm:ss" followed by "Z" or a "+hh:mm"/"-hh:mm" offset; nothing else.
[[nodiscard]] std::optional<Instant> parseInternetDateTime(std::string_view text);

}  // namespace tarnwell
