#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace tarnwell {

// The user's data is readable by the user alone, whatever the umask, and what an earlier build
// left readable by others is closed again. Modes are changed only through a descriptor opened
// without following links, after its owner and type were checked on that descriptor, so a link
// swapped in at the path cannot redirect the change. A link or another account's item is
// refused and left as it is:
//   std::errc::too_many_symbolic_link_levels  a link stands at the path;
//   std::errc::operation_not_permitted        the item belongs to another account;
//   std::errc::not_a_directory                a folder was expected;
//   std::errc::invalid_argument               neither a regular file nor a folder.

// Creates `folder` mode 0700 when missing (its parents as usual), then makes sure it is a real
// folder of the user's and takes group and other access off it. Nothing is created or changed
// at `folder` when something unusable stands there.
std::error_code makeOwnerOnlyFolder(const std::filesystem::path& folder);

// As makeOwnerOnlyFolder, for a folder that must already exist.
std::error_code restrictFolderToOwner(const std::filesystem::path& folder);

// Creates `file` empty with mode 0600 when nothing is there (never through a link).
std::error_code createOwnerOnlyFile(const std::filesystem::path& file);

// Takes group and other access off `path` when it is a regular file or folder of the user's;
// nothing when it is missing.
std::error_code restrictToOwner(const std::filesystem::path& path);

// An item that could not be made the user's alone; what() names it and the cause in a sentence.
class OwnerOnlyError : public std::system_error {
 public:
  OwnerOnlyError(const std::filesystem::path& path, std::error_code error);
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

}  // namespace tarnwell
