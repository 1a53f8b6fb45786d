#pragma once

#include <string_view>

namespace tarnwell {

// Only A-Z change: the same in every locale, and bytes of UTF-8 sequences stay as they are.
[[nodiscard]] constexpr unsigned char lowerAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// True when `text` begins with `lowerPrefix` compared without ASCII case; the prefix is given
// in lower case.
[[nodiscard]] constexpr bool startsWithIgnoringAsciiCase(std::string_view text,
                                                         std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (lowerAscii(static_cast<unsigned char>(text[i])) !=
        static_cast<unsigned char>(lowerPrefix[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace tarnwell
