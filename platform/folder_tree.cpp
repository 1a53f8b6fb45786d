#include "platform/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tarnwell {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Dir openDir(int fd) {
  if (fd < 0) return nullptr;
  Dir dir(::fdopendir(fd));
  if (!dir) ::close(fd);
  return dir;
}

bool isDotOrDotDot(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

// One folder open at a time, and no path kept: a full folder is entered, an emptied one is left
// through "..", and its parent, read again from the start, then removes it.
bool removeTree(const std::filesystem::path& root) {
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return ::unlink(root.c_str()) == 0;
  Dir dir = openDir(::open(root.c_str(), kOpenFlags));
  size_t depth = 0;
  while (dir) {
    const dirent* entry = nullptr;
    while ((entry = ::readdir(dir.get())) != nullptr && isDotOrDotDot(entry->d_name)) {
    }
    const int fd = ::dirfd(dir.get());
    if (entry == nullptr) {
      if (depth == 0) break;
      dir = openDir(::openat(fd, "..", kOpenFlags));
      --depth;
      continue;
    }
    if (::unlinkat(fd, entry->d_name, 0) == 0) continue;
    if (errno != EISDIR && errno != EPERM) return false;
    if (::unlinkat(fd, entry->d_name, AT_REMOVEDIR) == 0) continue;
    if (errno != ENOTEMPTY && errno != EEXIST) return false;
    dir = openDir(::openat(fd, entry->d_name, kOpenFlags));
    ++depth;
  }
  if (!dir) return false;
  dir.reset();
  return ::rmdir(root.c_str()) == 0;
}

std::optional<FolderLock> FolderLock::tryLock(const std::filesystem::path& folder) {
  FileDescriptor descriptor(::open(folder.c_str(), kOpenFlags));
  if (descriptor.get() < 0 || ::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
    return std::nullopt;
  }
  return FolderLock(std::move(descriptor));
}

}  // namespace tarnwell
