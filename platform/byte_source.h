#pragma once

#include <cstddef>

namespace tarnwell {

// Bytes read front to back, once: a file, or a member inflated from an archive as it is read.
class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  // Reads up to `capacity` bytes; fewer only at the end. Throws on a read error.
  virtual size_t read(char* destination, size_t capacity) = 0;
};

}  // namespace tarnwell
