#pragma once

#include <chrono>
#include <cmath>
#include <optional>

namespace tarnwell {

using Instant = std::chrono::system_clock::time_point;

// Seconds from 1970-01-01 to 2001-01-01 UTC, the reference date of every stored time value.
inline constexpr double kReferenceDateOffset = 978307200.0;

[[nodiscard]] inline double toReferenceSeconds(Instant instant) {
  return std::chrono::duration<double>(instant.time_since_epoch()).count() - kReferenceDateOffset;
}

// Seconds since 1970 that an Instant holds: its nanosecond count reaches about 292 years either
// way. Kept a little inside, so the conversion never rounds past the edge.
inline constexpr double kInstantLimitSeconds = 9.2e9;

// Earliest and latest stored time (reference seconds) that an Instant can hold.
inline constexpr double kEarliestStoredSeconds = -kInstantLimitSeconds - kReferenceDateOffset;
inline constexpr double kLatestStoredSeconds = kInstantLimitSeconds - kReferenceDateOffset;

namespace detail {
[[nodiscard]] inline Instant fromUnixSeconds(double unixSeconds) {
  return Instant(
      std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(unixSeconds)));
}
}  // namespace detail

// A stored time as an instant; nothing for a damaged value (not finite, or past what an Instant
// holds), whose conversion would otherwise wrap around.
[[nodiscard]] inline std::optional<Instant> storedInstant(double seconds) {
  const double unixSeconds = seconds + kReferenceDateOffset;
  if (!(std::fabs(unixSeconds) < kInstantLimitSeconds)) return std::nullopt;
  return detail::fromUnixSeconds(unixSeconds);
}

// A computed time as an instant, clamped to what an Instant holds (a NaN gives the reference
// date itself).
[[nodiscard]] inline Instant fromReferenceSeconds(double seconds) {
  if (std::isnan(seconds)) seconds = 0;
  return detail::fromUnixSeconds(std::fmax(
      -kInstantLimitSeconds, std::fmin(seconds + kReferenceDateOffset, kInstantLimitSeconds)));
}

}  // namespace tarnwell
