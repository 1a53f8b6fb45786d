#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// The readers take a path; each input is written to one in-memory file that lives as long as the
// fuzzer process.
inline std::filesystem::path writeFuzzInput(const uint8_t* data, size_t size) {
  static const int fd = ::memfd_create("fuzz-input", 0);
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    __builtin_trap();
  }
  return "/proc/self/fd/" + std::to_string(fd);
}
