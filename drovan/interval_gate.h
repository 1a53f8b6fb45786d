#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "data/store/reference_time.h"

namespace tarnwell {

// Minutes between automatic imports from the stored `importInterval` (absent or not a plain
// decimal integer: 60). Values 1 to 24 other than 5, 10 and 15 are hours; 0 and below mean no
// gate, given as nothing.
[[nodiscard]] std::optional<int64_t> intervalMinutes(const std::optional<std::string>& configured);

// Whole minutes until the next import is due when the run is to be skipped, else nothing. An
// unknown last import counts as the distant past; one in the future never skips.
[[nodiscard]] std::optional<int64_t> minutesUntilDue(std::optional<int64_t> interval,
                                                     std::optional<Instant> lastImport,
                                                     Instant now);

}  // namespace tarnwell
