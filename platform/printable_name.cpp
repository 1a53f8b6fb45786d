#include "platform/printable_name.h"

#include <algorithm>
#include <cstdint>

#include "platform/utf8.h"

namespace tarnwell {
namespace {

constexpr std::string_view kDigits = "0123456789ABCDEF";

void appendHex(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xf];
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
    const Utf8CodePoint point = decodeUtf8(name);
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
