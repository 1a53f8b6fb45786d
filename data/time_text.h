#pragma once

#include <string>

#include "data/reference_time.h"

namespace tarnwell {

// ISO 8601 internet date-time in UTC, whole seconds: "2024-01-15T18:30:45Z".
[[nodiscard]] std::string internetDateTime(Instant instant);

// The shortest decimal text that reads back as exactly `seconds`, always with a fraction part:
// 727036245 gives "727036245.0".
[[nodiscard]] std::string decimalSecondsText(double seconds);

}  // namespace tarnwell
