#pragma once

#include <memory>

struct archive;

namespace tarnwell {

// A libarchive writer (an archive being written or the disk one unpacks to), freed on scope exit.
struct ArchiveWriterDeleter {
  void operator()(archive* writer) const;
};
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriterDeleter>;

// Throws `handle`'s last libarchive message as an ArchiveError.
[[noreturn]] void failArchive(archive* handle);

// Throws as failArchive() when `status` is worse than a warning.
void checkArchive(archive* handle, int status);

}  // namespace tarnwell
