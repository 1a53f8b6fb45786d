#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwell {

// The unsigned integer stored in `width` bytes, least significant first (as zip records hold it).
inline uint64_t littleEndian(const unsigned char* bytes, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

}  // namespace tarnwell
