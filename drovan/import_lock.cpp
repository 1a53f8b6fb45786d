#include "drovan/import_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace tarnwell {
namespace {

double secondsSinceEpoch(const timespec& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

double secondsSinceEpoch(Instant time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

}  // namespace

ImportLock::ImportLock(std::filesystem::path file, Clock now)
    : file_(std::move(file)), now_(std::move(now)) {}

ImportLock::Outcome ImportLock::acquire() const {
  struct stat attributes {};
  if (::stat(file_.c_str(), &attributes) == 0) {
    const double age = secondsSinceEpoch(now_()) - secondsSinceEpoch(attributes.st_mtim);
    if (age < kStaleSeconds) return Outcome::Busy;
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
