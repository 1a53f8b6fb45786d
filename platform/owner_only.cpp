/*
 * Creates the user's files and folders with owner-only modes and narrows the modes of existing
 * ones. The public functions create an item, hand its path to restrictThroughDescriptor, or do
 * both. restrictThroughDescriptor opens the path without following a link and checks the type and
 * owner on that descriptor; only then does it clear the group and other bits with fchmod. Failures
 * come back as std::error_code values, and OwnerOnlyError turns one into a sentence naming the
 * path.
 */
#include "platform/owner_only.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_descriptor.h"

namespace tarnwell {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

enum class Expected { fileOrFolder, folder };

// O_NONBLOCK: a FIFO planted at the path must not hold the program up.
std::error_code restrictThroughDescriptor(const std::filesystem::path& path, Expected expected,
                                          bool missingIsFine) {
  // O_NOFOLLOW makes open fail when the last component is a link, so the later fstat and fchmod
  // act on the item itself. With O_DIRECTORY, a file at a folder's path fails with ENOTDIR.
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                    (expected == Expected::folder ? O_DIRECTORY : 0);
  const FileDescriptor item(::open(path.c_str(), flags));
  if (item.get() < 0) {
    const std::error_code error = lastError();
    // Only restrictToOwner passes missingIsFine. For it, a missing item or a file standing where a
    // parent folder should be means there is nothing to restrict.
    if (missingIsFine &&
        (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)) {
      return {};
    }
    // A link met with O_DIRECTORY also says ENOTDIR; tell it apart by looking at the path.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    return error;
  }
  struct stat info {};
  if (::fstat(item.get(), &info) != 0) return lastError();
  if (!(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  // The owner is compared with the effective uid, so an item owned by any other account is refused
  // unchanged.
  if (info.st_uid != ::geteuid()) return std::make_error_code(std::errc::operation_not_permitted);
  // When group and other hold no bits, no fchmod is made; for example, 0700 & 077 is 0.
  if ((info.st_mode & 077) == 0) return {};
  // The mask keeps the setuid, setgid and sticky bits and the owner's bits: 0755 becomes 0700, and
  // 02775 becomes 02700.
  if (::fchmod(item.get(), info.st_mode & 07700) != 0) return lastError();
  return {};
}

}  // namespace

std::error_code makeOwnerOnlyFolder(const std::filesystem::path& folder) {
  std::error_code error;
  // The parents get the usual umask-based modes; a failure here returns before the folder itself
  // is made.
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return error;
  // EEXIST is accepted because whatever stands there is checked next. A file, a link or another
  // account's folder is refused there, not replaced.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
  return restrictFolderToOwner(folder);
}

std::error_code restrictFolderToOwner(const std::filesystem::path& folder) {
  return restrictThroughDescriptor(folder, Expected::folder, false);
}

std::error_code createOwnerOnlyFile(const std::filesystem::path& file) {
  const FileDescriptor created(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // An existing item counts as success and is left as it is, mode included; restrictToOwner can
  // narrow it afterwards.
  if (created.get() < 0 && errno != EEXIST) return lastError();
  return {};
}

std::error_code restrictToOwner(const std::filesystem::path& path) {
  return restrictThroughDescriptor(path, Expected::fileOrFolder, true);
}

namespace {

// Each of the four codes the restriction can return gets a fixed sentence; any other code becomes
// the path plus the system message.
std::string describe(const std::filesystem::path& path, std::error_code error) {
  if (error == std::errc::too_many_symbolic_link_levels) {
    return path.string() + " is a link, not an item of this user's own";
  }
  if (error == std::errc::operation_not_permitted) {
    return path.string() + " belongs to another account";
  }
  if (error == std::errc::not_a_directory) return path.string() + " is not a folder";
  if (error == std::errc::invalid_argument) {
    return path.string() + " is neither a regular file nor a folder";
  }
  return path.string() + ": " + error.message();
}

}  // namespace

OwnerOnlyError::OwnerOnlyError(const std::filesystem::path& path, std::error_code error)
    : std::system_error(error), description_(describe(path, error)) {}

}  // namespace tarnwell
