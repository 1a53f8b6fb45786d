#include "drovan/held_lock.h"

#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tarnwell::held_lock {
namespace {

// Plain storage that a signal handler may read: written only while `held` is false.
char heldPath[PATH_MAX];
LockStamp heldStamp;
int heldFd = -1;
std::atomic<bool> held{false};

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

void remember(const std::filesystem::path& file, FileDescriptor lockFile) noexcept {
  forget();
  const std::string& text = file.native();
  struct stat status {};
  // A longer path could not have been created.
  if (text.size() >= sizeof heldPath || ::fstat(lockFile.get(), &status) != 0) return;
  std::memcpy(heldPath, text.c_str(), text.size() + 1);
  heldStamp = LockStamp::of(status);
  heldFd = lockFile.release();
  held = true;
}

void forget() noexcept {
  held = false;
  if (heldFd >= 0) ::close(heldFd);
  heldFd = -1;
}

void removeIfStillHeld() noexcept {
  if (!held) return;
  if (::flock(heldFd, LOCK_EX) != 0) return;
  struct stat now {};
  if (::lstat(heldPath, &now) != 0 || !S_ISREG(now.st_mode)) return;
  if (now.st_dev != heldStamp.device || now.st_ino != heldStamp.inode) return;
  if (!sameTime(now.st_mtim, heldStamp.modified)) return;
  ::unlink(heldPath);
}

}  // namespace tarnwell::held_lock
