#pragma once

#include <chrono>

namespace tarnwell {

using Instant = std::chrono::system_clock::time_point;

// Seconds from 1970-01-01 to 2001-01-01 UTC, the reference date of every stored time value.
inline constexpr double kReferenceDateOffset = 978307200.0;

[[nodiscard]] inline double toReferenceSeconds(Instant instant) {
  return std::chrono::duration<double>(instant.time_since_epoch()).count() - kReferenceDateOffset;
}

[[nodiscard]] inline Instant fromReferenceSeconds(double seconds) {
  return Instant(std::chrono::duration_cast<Instant::duration>(
      std::chrono::duration<double>(seconds + kReferenceDateOffset)));
}

}  // namespace tarnwell
