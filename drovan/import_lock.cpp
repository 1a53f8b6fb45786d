#include "drovan/import_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace tarnwell {
namespace {

// Whole nanoseconds: a double of seconds since 1970 keeps only about 0.2 us, enough to put a lock
// exactly at the limit on the young side.
std::chrono::nanoseconds sinceEpoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace

ImportLock::ImportLock(std::filesystem::path file, Clock now)
    : file_(std::move(file)), now_(std::move(now)) {}

ImportLock::Outcome ImportLock::acquire() const {
  struct stat attributes {};
  if (::stat(file_.c_str(), &attributes) == 0) {
    const auto age = now_().time_since_epoch() - sinceEpoch(attributes.st_mtim);
    if (age < std::chrono::duration<double>(kStaleSeconds)) return Outcome::Busy;
  }
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    // Truncating an empty file need not touch its time; the age must start again now.
    ::futimens(fd, nullptr);
    ::close(fd);
  }
  return Outcome::Taken;
}

void ImportLock::remove() const {
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

}  // namespace tarnwell
