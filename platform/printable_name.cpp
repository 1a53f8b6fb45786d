#include "platform/printable_name.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarnwell {
namespace {

constexpr std::string_view kDigits = "0123456789ABCDEF";

void appendHex(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xf];
}

struct CodePoint {
  size_t length = 0;  // bytes; 0 when `rest` starts with no well-formed sequence
  uint32_t value = 0;
};

// The well-formed UTF-8 sequence at the start of `rest` (overlong forms, surrogates and code
// points past U+10FFFF are not).
CodePoint decode(std::string_view rest) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(rest[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  uint32_t point = 0;
  if (lead < 0x80) return {1, lead};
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
  constexpr std::array<uint32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kSmallest[length] || point > 0x10ffff) return {};
  if (point >= 0xd800 && point <= 0xdfff) return {};
  return {length, point};
}

// C0 and C1 controls and DEL: they break lines or move the cursor.
bool isControl(uint32_t point) { return point < 0x20 || (point >= 0x7f && point <= 0x9f); }

// Line and paragraph separators and the direction marks, embeddings, overrides and isolates:
// they break a line or reorder the text around them without a visible sign.
bool isLayoutControl(uint32_t point) {
  return point == 0x2028 || point == 0x2029 || point == 0x200e || point == 0x200f ||
         point == 0x061c || (point >= 0x202a && point <= 0x202e) ||
         (point >= 0x2066 && point <= 0x2069);
}

void appendCodePoint(std::string& out, uint32_t point) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(point >> shift) & 0xf];
}

}  // namespace

std::string printableName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    const CodePoint point = decode(name);
    if (point.value == '\n' && point.length == 1) {
      out += "\\n";
    } else if (point.value == '\t' && point.length == 1) {
      out += "\\t";
    } else if (point.value == '\\') {
      out += "\\\\";
    } else if (isLayoutControl(point.value)) {
      appendCodePoint(out, point.value);
    } else if (point.length == 0 || isControl(point.value)) {
      // Shown byte by byte: an invalid byte alone, a control with all of its bytes.
      const size_t bytes = std::max<size_t>(point.length, 1);
      for (size_t i = 0; i < bytes; ++i) appendHex(out, static_cast<unsigned char>(name[i]));
      name.remove_prefix(bytes);
      continue;
    } else {
      out.append(name.substr(0, point.length));
    }
    name.remove_prefix(point.length);
  }
  return out;
}

}  // namespace tarnwell
