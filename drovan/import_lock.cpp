#include "drovan/import_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/file_descriptor.h"

namespace tarnwell {
namespace {

// A run that finds the file removed or replaced between its look and its claim looks again; past
// this many rounds the file changes faster than a lock can, and the run counts it as busy.
constexpr int kMaxAttempts = 8;

// Whole nanoseconds: a double of seconds since 1970 keeps only about 0.2 us, enough to put a lock
// exactly at the limit on the young side.
std::chrono::nanoseconds sinceEpoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

ImportLock::ImportLock(std::filesystem::path file, Clock now)
    : file_(std::move(file)), now_(std::move(now)) {}

ImportLock::Age ImportLock::ageOf(const struct timespec& modified) const {
  const auto age = now_().time_since_epoch() - sinceEpoch(modified);
  if (age >= std::chrono::duration<double>(kStaleSeconds)) return Age::stale;
  if (age < -std::chrono::duration<double>(kFutureSlackSeconds)) return Age::stale;
  return Age::young;
}

ImportLock::Outcome ImportLock::acquire() const {
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const FileDescriptor created(
        ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created.get() >= 0) return Outcome::taken;
    if (errno != EEXIST) return Outcome::taken;  // no data folder yet: run without a lock
    if (const auto outcome = takeExisting()) return *outcome;
  }
  return Outcome::busy;
}

std::optional<ImportLock::Outcome> ImportLock::takeExisting() const {
  const FileDescriptor fd(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;  // removed meanwhile
    return errno == ELOOP ? Outcome::refused : Outcome::busy;
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return Outcome::refused;
  // Runs that find the same stale file decide one after another: the first renews it, the next
  // then sees a young lock.
  if (::flock(fd.get(), LOCK_EX) != 0) return Outcome::busy;
  struct stat named {};
  if (::lstat(file_.c_str(), &named) != 0 || !sameFile(opened, named)) {
    return std::nullopt;  // removed or replaced meanwhile
  }
  if (::fstat(fd.get(), &opened) != 0 || ageOf(opened.st_mtim) == Age::young) {
    return Outcome::busy;
  }
  ::futimens(fd.get(), nullptr);
  return Outcome::taken;
}

void ImportLock::remove() const {
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

}  // namespace tarnwell
