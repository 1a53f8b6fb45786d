#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>

namespace tarnwell {

// The lock file as this run created or renewed it.
struct LockStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};

  [[nodiscard]] static LockStamp of(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_mtim};
  }
};

// The import lock this process holds, kept for a termination signal's handler: it removes the
// file only while it is still the one this run created or renewed, with the time this run gave
// it, so a lock another run has taken over since (a new file, or this one renewed) stays. One per
// process.
namespace held_lock {

void remember(const std::filesystem::path& file, const LockStamp& stamp) noexcept;
void forget() noexcept;
// Safe in a signal handler.
void removeIfStillHeld() noexcept;

}  // namespace held_lock
}  // namespace tarnwell
