#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>

#include "platform/file_descriptor.h"

namespace tarnwell {

// The lock file as this run created it.
struct LockStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};

  [[nodiscard]] static LockStamp of(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_mtim};
  }
};

// The import lock this process holds. It is removed only while the path still names the file
// this run created, with the time this run gave it: a run that takes a stale lock over renames a
// new file onto the path, so the file of the run it took it from is no longer there. The file
// stays open while it is held, so no other file can get its inode number meanwhile. One per
// process.
namespace held_lock {

// Holds the file that `lockFile` is open on, created at `file`.
void remember(const std::filesystem::path& file, FileDescriptor lockFile) noexcept;
// Lets go of the file without removing it.
void forget() noexcept;
// Removes the file while it is still the one held. Takes the advisory lock that a run taking the
// file over holds while it replaces it, so a removal and a takeover never interleave. Safe in a
// signal handler.
void removeIfStillHeld() noexcept;

}  // namespace held_lock
}  // namespace tarnwell
