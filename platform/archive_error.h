#pragma once

#include <stdexcept>

namespace tarnwell {

// A zip archive could not be written, or was refused or failed while unpacking; what() is the
// reason in a line (libarchive's own message where it has one).
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reading an archive ended because a stop was asked for, not because of the archive.
class ArchiveStopped : public ArchiveError {
 public:
  ArchiveStopped() : ArchiveError("stopped") {}
};

}  // namespace tarnwell
