#include "drovan/held_lock.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tarnwell::held_lock {
namespace {

// Plain storage that a signal handler may read: written only while `held` is false.
char heldPath[PATH_MAX];
LockStamp heldStamp;
std::atomic<bool> held{false};

}  // namespace

void remember(const std::filesystem::path& file, const LockStamp& stamp) noexcept {
  held = false;
  const std::string& text = file.native();
  // A longer path could not have been created.
  if (text.size() >= sizeof heldPath) return;
  std::memcpy(heldPath, text.c_str(), text.size() + 1);
  heldStamp = stamp;
  held = true;
}

void forget() noexcept { held = false; }

void removeIfStillHeld() noexcept {
  if (!held) return;
  struct stat now {};
  if (::lstat(heldPath, &now) != 0 || !S_ISREG(now.st_mode)) return;
  if (now.st_dev != heldStamp.device || now.st_ino != heldStamp.inode) return;
  if (now.st_mtim.tv_sec != heldStamp.modified.tv_sec ||
      now.st_mtim.tv_nsec != heldStamp.modified.tv_nsec) {
    return;
  }
  ::unlink(heldPath);
}

}  // namespace tarnwell::held_lock
