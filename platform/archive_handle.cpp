#include "platform/archive_handle.h"

#include <archive.h>

#include "platform/archive_error.h"

namespace tarnwell {

void ArchiveWriterDeleter::operator()(archive* writer) const { archive_write_free(writer); }

void failArchive(archive* handle) {
  const char* message = archive_error_string(handle);
  throw ArchiveError(message ? message : "unknown libarchive error");
}

void checkArchive(archive* handle, int status) {
  if (status < ARCHIVE_WARN) failArchive(handle);
}

}  // namespace tarnwell
