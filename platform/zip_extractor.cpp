/*
 * Unpacks the members that checkZipCatalog() accepted into files and folders made new, for the
 * owner only. extractZipMember() streams a single member through a ZipMemberStream into a file
 * created just for it, and removes that file when reading fails. extractZipSafely() first checks
 * the whole catalog, then walks its members in order, making each folder (or a file's parent)
 * before streaming the file. defaultExtractLimit() turns the destination's free space into the
 * byte limit handed to the catalog check.
 */
#include "platform/zip_extractor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/printable_name.h"
#include "platform/zip_reader.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

// 64 << 30 bytes is 64 GiB.
constexpr std::uintmax_t kMaxExtractedBytes = std::uintmax_t{64} << 30;
constexpr size_t kCopyBlock = size_t{1} << 20;

// O_EXCL refuses anything already at `destination`, a link included, so nothing existing is ever
// opened or truncated; the umask can only narrow 0600.
FileDescriptor createNewFile(const fs::path& destination) {
  FileDescriptor file(
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    throw ArchiveError("cannot create " + printableName(destination.string()) + ": " +
                       std::strerror(errno));
  }
  return file;
}

// write() may take fewer bytes than offered, so the loop advances past what it took; an
// interrupted call is simply retried.
void writeAll(int fd, const char* data, size_t size, const fs::path& destination) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw ArchiveError("cannot write " + printableName(destination.string()) + ": " +
                         std::strerror(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void copyMember(ZipMemberStream& source, const FileDescriptor& file, const fs::path& destination) {
  std::vector<char> buffer(kCopyBlock);
  // ZipMemberStream::read() returns 0 only once the declared size is handed out, and throws on too
  // few or too many bytes, so the loop stops exactly at the declared size.
  while (const size_t n = source.read(buffer.data(), buffer.size())) {
    writeAll(file.get(), buffer.data(), n, destination);
  }
}

// An existing folder is not an error; only the last component is set to 0700, while folders
// created above it keep what the umask gives.
void createFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error) fs::permissions(folder, fs::perms::owner_all, error);
  if (error) {
    throw ArchiveError("cannot create " + printableName(folder.string()) + ": " + error.message());
  }
}

}  // namespace

void extractZipMember(const fs::path& archivePath, const ZipMember& member,
                      const fs::path& destination, const std::stop_token& stop) {
  // The stream is opened first, so a member whose local header fails its checks throws before any
  // file is created.
  ZipMemberStream source(archivePath, member, stop);
  const FileDescriptor file = createNewFile(destination);
  try {
    copyMember(source, file, destination);
  } catch (const ArchiveError&) {
    // Removal goes by path while the descriptor is still open, which POSIX allows.
    std::error_code ignored;
    fs::remove(destination, ignored);
    throw;
  }
}

void extractZipSafely(const fs::path& archivePath, const fs::path& destination,
                      std::uintmax_t maxTotalBytes) {
  // Only the total is set here; the other limits keep ZipLimits' defaults.
  const std::vector<ZipMember> members = checkZipCatalog(archivePath, ZipLimits{maxTotalBytes});
  createFolder(destination);
  for (const ZipMember& member : members) {
    const fs::path path = destination / member.name;
    if (member.type == ZipMember::Type::directory) {
      createFolder(path);
      continue;
    }
    // A file may come before its folder's entry, or have none, so its parent is made here; doing
    // so again later only resets the mode.
    createFolder(path.parent_path());
    ZipMemberStream source(archivePath, member);
    // The temporary descriptor closes at the end of this statement; unlike extractZipMember(), a
    // failed copy leaves its partial file.
    copyMember(source, createNewFile(path), path);
  }
}

std::uintmax_t defaultExtractLimit(const fs::path& destination) {
  std::error_code error;
  const auto space = fs::space(destination, error);
  // Example: with 100 GiB free the limit is 50 GiB, with 200 GiB free it is the 64 GiB cap, and
  // without an answer from the file system it is 64 GiB.
  if (error) return kMaxExtractedBytes;
  return std::min(kMaxExtractedBytes, space.available / 2);
}

}  // namespace tarnwell
