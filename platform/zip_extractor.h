#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/archive_error.h"
#include "platform/zip_reader.h"

namespace tarnwell {

// How much an archive from outside may ask for. Far past a diagnostics archive (one folder and
// three files), well short of what would cost real memory, disk or time.
struct ZipLimits {
  std::uintmax_t maxTotalBytes = 0;  // declared sizes together, and bytes really inflated
  size_t maxEntries = 10000;
  size_t maxDepth = 32;        // path components of a member
  size_t maxNameBytes = 1024;  // of a member's path
};

// Every member of the archive from its central directory, before anything is written: refuses
// the whole archive with an ArchiveError naming the member and the reason when a member leaves
// the folder, is a link, a device or encrypted, or when the archive passes one of the limits.
[[nodiscard]] std::vector<ZipMember> checkZipCatalog(const std::filesystem::path& archivePath,
                                                     const ZipLimits& limits);

// Writes the file member `memberName` to `destination`, which must not exist: created new, mode
// 0600, never through a link. Stops with an ArchiveError past `maxBytes` inflated bytes; the
// partial file is then removed.
void extractZipMember(const std::filesystem::path& archivePath, const std::string& memberName,
                      const std::filesystem::path& destination, std::uintmax_t maxBytes);

// Checks the archive as checkZipCatalog() does, then unpacks all of it into `destination`
// (created when missing), folders 0700 and files 0600, stopping once the inflated bytes would
// pass `maxTotalBytes`. Whatever was unpacked before an error stays for the caller to remove.
void extractZipSafely(const std::filesystem::path& archivePath,
                      const std::filesystem::path& destination, std::uintmax_t maxTotalBytes);

// The limit the application uses: half the free space of `destination`'s file system, at most
// 64 GiB, so a decompression bomb cannot fill the disk and the databases built from what was
// unpacked still find room.
[[nodiscard]] std::uintmax_t defaultExtractLimit(const std::filesystem::path& destination);

}  // namespace tarnwell
