#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwell {

struct Utf8CodePoint {
  size_t length = 0;  // bytes; 0 when the text starts with no well-formed sequence
  uint32_t value = 0;
};

// The well-formed UTF-8 sequence at the start of a non-empty `rest` (overlong forms, surrogates
// and code points past U+10FFFF are not).
[[nodiscard]] Utf8CodePoint decodeUtf8(std::string_view rest);

// Well-formed UTF-8 throughout.
[[nodiscard]] bool isValidUtf8(std::string_view text);

}  // namespace tarnwell
