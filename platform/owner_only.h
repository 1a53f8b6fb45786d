#pragma once

#include <filesystem>
#include <system_error>

namespace tarnwell {

// The user's data is readable by the user alone, whatever the umask, and what an earlier build
// left readable by others is closed again. Only items of the user's own are touched: a link or
// another account's item is left as it is (the open that follows then fails or is refused).

// Creates `folder` mode 0700 when missing (its parents as usual) and takes group and other access
// off it when it is a folder of the user's. Returns the first error; the caller may leave it to
// show up when the folder is used.
std::error_code makeOwnerOnlyFolder(const std::filesystem::path& folder);

// Creates `file` empty with mode 0600 when nothing is there (never through a link).
std::error_code createOwnerOnlyFile(const std::filesystem::path& file);

// Takes group and other access off `path` when it is a regular file or folder of the user's;
// nothing when it is missing.
std::error_code restrictToOwner(const std::filesystem::path& path);

}  // namespace tarnwell
