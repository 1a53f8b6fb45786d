#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/store/config_store.h"

namespace tarnwell {

// The stored `importInterval` as drovan's gate and the settings window both read it.

// The choices the settings window offers, in minutes.
inline constexpr std::array<int, 5> kImportIntervalOptions = {5, 10, 15, 30, 60};
inline constexpr int kDefaultImportInterval =
    static_cast<int>(defaultNumber(config_keys::kImportInterval));

// An optional "+" or "-" and one or more ASCII digits within the 64-bit range; nothing else.
[[nodiscard]] std::optional<int64_t> readDecimalInteger(std::string_view text);

// The stored count: the text read as a decimal integer, else (missing or unreadable) the default.
[[nodiscard]] int64_t storedImportInterval(const std::optional<std::string>& stored);

// A count up to 24 that is not one of the options is a number of hours, any other one minutes.
[[nodiscard]] bool importIntervalCountsHours(int64_t count);

}  // namespace tarnwell
