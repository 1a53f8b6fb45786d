#include "platform/owner_only.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_descriptor.h"

namespace tarnwell {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code makeOwnerOnlyFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return error;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
  return restrictToOwner(folder);
}

std::error_code createOwnerOnlyFile(const std::filesystem::path& file) {
  const FileDescriptor created(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (created.get() < 0 && errno != EEXIST) return lastError();
  return {};
}

std::error_code restrictToOwner(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? std::error_code() : lastError();
  }
  if (!(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) || info.st_uid != ::geteuid()) return {};
  if ((info.st_mode & 077) == 0) return {};
  if (::chmod(path.c_str(), info.st_mode & 07700) != 0) return lastError();
  return {};
}

}  // namespace tarnwell
