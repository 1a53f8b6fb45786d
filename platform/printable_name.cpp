#include "platform/printable_name.h"

#include <algorithm>
#include <cstdint>

#include "platform/utf8.h"

namespace tarnwell {
namespace {

void appendHex(std::string& out, unsigned char byte) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xf];
}

// C0 and C1 controls and DEL: they break lines or move the cursor.
bool isControl(uint32_t point) { return point < 0x20 || (point >= 0x7f && point <= 0x9f); }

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
