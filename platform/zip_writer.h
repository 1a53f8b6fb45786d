#pragma once

#include <filesystem>

#include "platform/archive_error.h"

namespace tarnwell {

// Writes `folder` with everything in it into a new zip at `archivePath` (replacing a file there),
// keeping the folder itself as the one top-level entry: "<folder name>/<member>". Members are
// deflated and stored in name order, with the owner's permission bits only. Throws ArchiveError; a
// half-written archive is removed.
void createZipKeepingParent(const std::filesystem::path& folder,
                            const std::filesystem::path& archivePath);

}  // namespace tarnwell
