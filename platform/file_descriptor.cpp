#include "platform/file_descriptor.h"

#include <unistd.h>

namespace tarnwell {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  reset(other.release());
  return *this;
}

int FileDescriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace tarnwell
