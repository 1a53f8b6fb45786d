#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/archive_error.h"

namespace tarnwell {

// How much an archive from outside may ask for. Far past a diagnostics archive (one folder and
// three files), well short of what would cost real memory, disk or time.
struct ZipLimits {
  std::uintmax_t maxTotalBytes = 0;  // declared sizes together
  size_t maxEntries = 10000;
  size_t maxDepth = 32;                         // path components of a member
  size_t maxNameBytes = 1024;                   // of a member's path
  std::uintmax_t maxDirectoryBytes = 16 << 20;  // the central directory as a whole
};

// One member of a zip as its central directory declares it, after the checks that refuse what
// no dataset needs: a path leaving the folder, a link, a device, an encrypted member, a
// compression method whose decoder's memory the archive could choose.
struct ZipMember {
  enum class Type { file, directory };

  std::string name;  // relative, without "." or ".." parts; raw bytes, see printableName()
  Type type = Type::file;
  std::uintmax_t declaredSize = 0;  // inflated; reading stops there
  // Where its local header starts, and the first byte after the space it may use: the next
  // member's header or the directory.
  std::uint64_t headerOffset = 0;
  std::uint64_t extentEnd = 0;
  std::uint64_t compressedSize = 0;
  std::uint16_t method = 0;  // compression: stored, deflate or bzip2; the local header must agree
  std::string recordedName;  // as the directory holds it, compared with the local header's
};

// Every member of the archive, from one read of its central directory. Before the directory is
// read, its size and entry count are taken from the end record (the zip64 one where present)
// and held against `limits`; then each record is checked, and members whose data would share
// bytes are refused. Throws ArchiveError naming the member (printableName) and the reason, or
// ArchiveStopped once `stop` is requested.
[[nodiscard]] std::vector<ZipMember> checkZipCatalog(const std::filesystem::path& archivePath,
                                                     const ZipLimits& limits,
                                                     const std::stop_token& stop = {});

// The error for declared sizes past `maxBytes`.
[[nodiscard]] ArchiveError unpackLimitPassed(std::uintmax_t maxBytes);

}  // namespace tarnwell
