/*
 * Reads a file through a POSIX descriptor, looping until the requested count or end of file. Any
 * open or read failure becomes a std::system_error carrying errno and the path.
 */
#include "data/import/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarnwell {

InputFile::InputFile(const std::filesystem::path& path) : path_(path.string()) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throwError();
}

InputFile::~InputFile() { ::close(fd_); }

size_t InputFile::read(char* destination, size_t capacity) {
  size_t total = 0;
  while (total < capacity) {
    const ssize_t n = ::read(fd_, destination + total, capacity - total);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried rather than failing.
      if (errno == EINTR) continue;
      throwError();
    }
    total += static_cast<size_t>(n);
  }
  return total;
}

void InputFile::throwError() const {
  throw std::system_error(errno, std::generic_category(), "Cannot read " + path_);
}

}  // namespace tarnwell
