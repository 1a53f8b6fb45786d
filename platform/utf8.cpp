/*
 * Decodes one UTF-8 sequence at a time, refusing overlong, surrogate and out-of-range forms, and
 * checks a whole text by stepping through it one sequence at a time.
 */
#include "platform/utf8.h"

#include <array>

namespace tarnwell {

Utf8CodePoint decodeUtf8(std::string_view rest) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(rest[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  uint32_t point = 0;
  if (lead < 0x80) return {1, lead};
  // Leads 0xc0 and 0xc1 are left out because they could only start overlong two-byte forms.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    point = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    point = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return {};
  }
  if (rest.size() < length) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return {};
    point = point << 6 | (byte(i) & 0x3f);
  }
  // Smallest value each length may carry: e0 80 80 decodes to 0, below 0x800, so this overlong
  // form of U+0000 is refused.
  constexpr std::array<uint32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kSmallest[length] || point > 0x10ffff) return {};
  if (point >= 0xd800 && point <= 0xdfff) return {};
  return {length, point};
}

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const size_t length = decodeUtf8(text).length;
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace tarnwell
