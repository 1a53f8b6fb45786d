#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/archive_error.h"

namespace tarnwell {

// Unpacks the zip at `archivePath` into `destination` (created when missing). Refuses the whole
// archive, with an ArchiveError naming the entry, when an entry has an absolute path or a ".."
// component, is a link that points outside `destination`, or is a device, FIFO or socket; stops
// with an ArchiveError once the unpacked bytes would pass `maxTotalBytes`, counted from the data
// itself rather than from the sizes the archive claims. Whatever was unpacked before an error
// stays for the caller to remove.
void extractZipSafely(const std::filesystem::path& archivePath,
                      const std::filesystem::path& destination, std::uintmax_t maxTotalBytes);

// The limit the application uses: half the free space of `destination`'s file system, at most
// 64 GiB, so a decompression bomb cannot fill the disk and the databases built from what was
// unpacked still find room.
[[nodiscard]] std::uintmax_t defaultExtractLimit(const std::filesystem::path& destination);

}  // namespace tarnwell
