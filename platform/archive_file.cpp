#include "platform/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/archive_error.h"
#include "platform/printable_name.h"

namespace tarnwell {

FileDescriptor openArchiveFile(const std::filesystem::path& archivePath) {
  const std::string shown = printableName(archivePath.native());
  // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come; on the
  // regular file that passes, the flag changes nothing.
  FileDescriptor file(::open(archivePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) throw ArchiveError("cannot open " + shown + ": " + std::strerror(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    throw ArchiveError("cannot read " + shown + ": " + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) throw ArchiveError(shown + " is not a regular file");
  return file;
}

}  // namespace tarnwell
