/*
 * Formats printf-style into a std::string in two passes: measure, then write.
 */
#include "platform/string_format.h"

#include <cstdarg>
#include <cstdio>

namespace tarnwell {

std::string strformat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring call consumes its va_list, so it gets a copy and the original stays usable for
  // the write.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (length > 0) {
    out.resize(static_cast<size_t>(length));
    std::vsnprintf(out.data(), out.size() + 1, format, args);
  }
  va_end(args);
  return out;
}

}  // namespace tarnwell
