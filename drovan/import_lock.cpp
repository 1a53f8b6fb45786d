#include "drovan/import_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "drovan/held_lock.h"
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

// What a path that is no regular file holds, for the refusal.
const char* kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISFIFO(mode)) return "a named pipe";
  return "a device";
}

// The path as one word for a POSIX shell.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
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

ImportLock::Acquisition ImportLock::refuse(const std::string& what, bool folder) const {
  return {Outcome::refused, "The import lock " + file_.string() + " is stale and is " + what +
                                "; it is left as it is. Remove it with rm " +
                                (folder ? "-r " : "") + "-- " + shellQuoted(file_.string()) +
                                " and run again."};
}

ImportLock::Acquisition ImportLock::acquire() const {
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    FileDescriptor created(
        ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created.get() >= 0) return held(std::move(created));
    if (errno != EEXIST) return {};  // no data folder yet: run without a lock
    if (const auto outcome = takeExisting()) return *outcome;
  }
  return {Outcome::busy, {}};
}

std::optional<ImportLock::Acquisition> ImportLock::takeExisting() const {
  // The age of whatever is there, before anything is opened: a young lock is another run's,
  // whatever it is, and is not touched.
  struct stat named {};
  if (::lstat(file_.c_str(), &named) != 0) return std::nullopt;  // removed meanwhile
  if (ageOf(named.st_mtim) == Age::young) return Acquisition{Outcome::busy, {}};
  if (!S_ISREG(named.st_mode)) {
    return refuse(std::string(kindOf(named.st_mode)) + ", not a regular file",
                  S_ISDIR(named.st_mode));
  }
  // A second name of a file of the user's elsewhere was never a lock of ours.
  if (named.st_nlink > 1) {
    return refuse("a file with " + std::to_string(named.st_nlink) + " hard links");
  }
  const FileDescriptor fd(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ELOOP) return std::nullopt;  // replaced meanwhile
    return refuse(std::string("a file that cannot be opened (") + std::strerror(errno) + ")");
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !sameFile(opened, named)) return std::nullopt;
  // Runs that find the same stale file, and its holder removing it, go one after another: the
  // first to take it replaces it, the next then finds another file there.
  if (::flock(fd.get(), LOCK_EX) != 0) return Acquisition{Outcome::busy, {}};
  if (::lstat(file_.c_str(), &named) != 0 || !sameFile(opened, named)) {
    return std::nullopt;  // removed or replaced meanwhile
  }
  if (::fstat(fd.get(), &opened) != 0 || ageOf(opened.st_mtim) == Age::young) {
    return Acquisition{Outcome::busy, {}};
  }
  if (opened.st_nlink > 1) {
    return refuse("a file with " + std::to_string(opened.st_nlink) + " hard links");
  }
  return replace();
}

ImportLock::Acquisition ImportLock::replace() const {
  std::string name = file_.string() + ".XXXXXX";
  FileDescriptor fresh(::mkostemp(name.data(), O_CLOEXEC));
  if (fresh.get() < 0 || ::rename(name.c_str(), file_.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    if (fresh.get() >= 0) ::unlink(name.c_str());
    return refuse("a file that cannot be replaced (" + reason + ")");
  }
  return held(std::move(fresh));
}

ImportLock::Acquisition ImportLock::held(FileDescriptor lockFile) const {
  held_lock::remember(file_, std::move(lockFile));
  return {};
}

void ImportLock::remove() const {
  held_lock::removeIfStillHeld();
  held_lock::forget();
}

}  // namespace tarnwell
