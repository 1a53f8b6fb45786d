#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>

#include "platform/archive_error.h"
#include "platform/zip_catalog.h"

namespace tarnwell {

// Writes the file member to `destination`, which must not exist: created new, mode 0600, never
// through a link. The member is read from its place in the archive (see ZipMemberStream): no
// byte past its declared size is written. On an ArchiveError (ArchiveStopped included) the
// partial file is removed.
void extractZipMember(const std::filesystem::path& archivePath, const ZipMember& member,
                      const std::filesystem::path& destination, const std::stop_token& stop = {});

// Checks the archive as checkZipCatalog() does, then unpacks all of it into `destination`
// (created when missing), folders 0700 and files 0600; the declared sizes together may not pass
// `maxTotalBytes`. Whatever was unpacked before an error stays for the caller to remove.
void extractZipSafely(const std::filesystem::path& archivePath,
                      const std::filesystem::path& destination, std::uintmax_t maxTotalBytes);

// The limit the application uses: half the free space of `destination`'s file system, at most
// 64 GiB, so a decompression bomb cannot fill the disk and the databases built from what was
// unpacked still find room.
[[nodiscard]] std::uintmax_t defaultExtractLimit(const std::filesystem::path& destination);

}  // namespace tarnwell
