#pragma once

#include <filesystem>
#include <optional>

#include "platform/file_descriptor.h"

namespace tarnwell {

// Removes `root` with everything below it, never following a link, with one descriptor open and
// no path kept, whatever its depth. True when nothing is left (a missing root counts); stops at
// the first entry that cannot be removed.
bool removeTree(const std::filesystem::path& root);

// A folder claimed by this process for as long as the lock lives (an advisory lock on the folder
// itself, released by the system when the process ends), so that a clean-up in another process
// can tell a folder in use from one left behind.
class FolderLock {
 public:
  // The lock, or nothing when another process holds it or the folder cannot be opened.
  [[nodiscard]] static std::optional<FolderLock> tryLock(const std::filesystem::path& folder);

 private:
  explicit FolderLock(FileDescriptor folder) : folder_(std::move(folder)) {}

  FileDescriptor folder_;
};

}  // namespace tarnwell
