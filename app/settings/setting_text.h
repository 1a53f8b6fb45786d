#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data/store/import_interval.h"

namespace tarnwell {

// The text forms that the settings window reads from and writes to the config table.

// The level truncated toward zero ("60"); nothing for a value with no 64-bit whole number
// (not finite, or beyond the range), which is then neither shown nor written.
[[nodiscard]] std::optional<std::string> wholeNumberText(double value);

// The shortest text that reads back as the same double, with a fractional part or an exponent
// ("0.6", "10.0"); nothing for a value that is not finite.
[[nodiscard]] std::optional<std::string> gigabitText(double value);

// The import interval the picker shows for a stored text and whether that text must be
// rewritten: a count of hours (import_interval.h) turns into minutes; the nearest option wins, a
// tie going to the earlier one.
struct IntervalChoice {
  int minutes = kDefaultImportInterval;
  bool rewrite = false;
};
[[nodiscard]] IntervalChoice chooseImportInterval(const std::optional<std::string>& stored,
                                                  std::span<const int> options);

// The port field's text made valid: numeric characters kept, read as a decimal number (9120
// when that fails), clamped to 1..65535.
[[nodiscard]] QString cleanPortText(const QString& text);

}  // namespace tarnwell
