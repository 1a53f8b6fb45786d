#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tarnwell {

// Splits at the first `separator` that ends a non-empty piece; empty pieces are dropped, so
// "::5:6" gives "5" and "6", and "user:pa:ss" gives "user" and "pa:ss".
[[nodiscard]] std::vector<std::string_view> splitOnceDroppingEmpty(std::string_view text,
                                                                   char separator);

// Splits at every `separator`, dropping empty pieces.
[[nodiscard]] std::vector<std::string_view> splitDroppingEmpty(std::string_view text,
                                                               char separator);

// A decimal floating-point text read strictly, as the config store reads numbers: in the C locale,
// no leading white space, the whole text consumed.
[[nodiscard]] std::optional<double> parseStrictDouble(std::string_view text);

// An unsigned 16-bit decimal: an optional leading "+" and digits only, at most 65535.
[[nodiscard]] std::optional<unsigned short> parsePort(std::string_view text);

// Without the spaces and tabs at both ends.
[[nodiscard]] std::string_view trimSpacesAndTabs(std::string_view text);

}  // namespace tarnwell
