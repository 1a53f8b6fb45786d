#pragma once

#include <filesystem>

#include "platform/file_descriptor.h"

namespace tarnwell {

// Opens an archive from outside for reading, by its path's bytes whatever their encoding. A
// link is followed (a link to an archive is the user's own choice), but what it leads to must be
// a regular file: a named pipe, a device or a folder is refused at once, never waited on. Throws
// ArchiveError naming the path (printableName) and the reason.
[[nodiscard]] FileDescriptor openArchiveFile(const std::filesystem::path& archivePath);

}  // namespace tarnwell
