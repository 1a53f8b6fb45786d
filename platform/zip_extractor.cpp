#include "platform/zip_extractor.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/archive_handle.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxExtractedBytes = std::uintmax_t{64} << 30;

struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

// A member name as a path relative to the destination; refuses what could leave it.
fs::path checkedMemberPath(const char* name) {
  if (name == nullptr || *name == '\0') throw ArchiveError("entry without a usable name");
  const fs::path path(name);
  if (path.has_root_path()) throw ArchiveError(std::string("entry has an absolute path: ") + name);
  for (const auto& part : path) {
    if (part == "..") throw ArchiveError(std::string("entry leaves the folder: ") + name);
  }
  return path.lexically_normal();
}

// A symbolic link's target must resolve inside the destination: relative, and never climbing
// above it from the folder that holds the link.
void checkSymlinkTarget(const fs::path& member, const char* target) {
  const std::string description = member.string() + " -> " + (target ? target : "");
  if (target == nullptr || *target == '\0') {
    throw ArchiveError("link without a target: " + description);
  }
  const fs::path targetPath(target);
  const fs::path resolved = (member.parent_path() / targetPath).lexically_normal();
  if (targetPath.has_root_path() || resolved.empty() || *resolved.begin() == "..") {
    throw ArchiveError("link points outside the folder: " + description);
  }
}

// Links that each stay inside can still leave it together ("a/b/l -> ../.." then
// "x -> a/b/l/../out"), so once all are on disk each must really resolve inside.
void checkLinksResolveInside(const fs::path& root) {
  std::error_code error;
  fs::recursive_directory_iterator walk(root, error);
  for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
    if (!walk->is_symlink(error)) continue;
    // One step of the link, with every link on the way there resolved; a dangling link is not
    // followed by weakly_canonical, so the link itself is not handed to it.
    const fs::path link = walk->path();
    fs::path target = fs::read_symlink(link, error);
    if (!error) target = fs::weakly_canonical(link.parent_path() / target, error);
    const bool inside =
        std::mismatch(root.begin(), root.end(), target.begin(), target.end()).first == root.end();
    if (error || !inside) {
      throw ArchiveError("link points outside the folder: " +
                         walk->path().lexically_relative(root).string());
    }
  }
  if (error) throw ArchiveError("cannot check " + root.string() + ": " + error.message());
}

void checkType(archive_entry* entry, const fs::path& member) {
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
    case AE_IFLNK:
      return;
    default:
      throw ArchiveError("entry is a device, FIFO or socket: " + member.string());
  }
}

ArchiveError limitPassed(std::uintmax_t maxTotalBytes) {
  return ArchiveError("unpacked size passes the limit of " + std::to_string(maxTotalBytes) +
                      " bytes");
}

// Copies one entry's data, counting the bytes against what the limit still allows.
void copyData(archive* reader, archive* disk, std::uintmax_t& remaining,
              std::uintmax_t maxTotalBytes) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return;
    checkArchive(reader, status);
    if (size > remaining) throw limitPassed(maxTotalBytes);
    remaining -= size;
    if (archive_write_data_block(disk, block, size, offset) < ARCHIVE_WARN) failArchive(disk);
  }
}

void extractEntries(archive* reader, archive* disk, const fs::path& destination,
                    std::uintmax_t maxTotalBytes) {
  std::uintmax_t remaining = maxTotalBytes;
  archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) break;
    checkArchive(reader, status);
    const char* name = archive_entry_pathname_utf8(entry);
    const fs::path member = checkedMemberPath(name ? name : archive_entry_pathname(entry));
    checkType(entry, member);
    // The disk writer would resolve a hard link's source against the working directory.
    if (archive_entry_hardlink(entry)) {
      throw ArchiveError("entry is a hard link: " + member.string());
    }
    if (archive_entry_filetype(entry) == AE_IFLNK) {
      checkSymlinkTarget(member, archive_entry_symlink(entry));
    }
    if (archive_entry_size_is_set(entry) &&
        static_cast<std::uintmax_t>(archive_entry_size(entry)) > remaining) {
      throw limitPassed(maxTotalBytes);
    }
    // Without a claimed size the disk writer never extends a file past the bytes really written.
    archive_entry_unset_size(entry);
    // The archive's modes could lock us out of what we must read and later remove.
    archive_entry_set_perm(entry, archive_entry_filetype(entry) == AE_IFDIR ? 0755 : 0644);
    archive_entry_set_pathname(entry, (destination / member).c_str());
    checkArchive(disk, archive_write_header(disk, entry));
    if (archive_entry_filetype(entry) == AE_IFREG) {
      copyData(reader, disk, remaining, maxTotalBytes);
    }
    checkArchive(disk, archive_write_finish_entry(disk));
  }
  checkArchive(disk, archive_write_close(disk));
  checkLinksResolveInside(destination);
}

}  // namespace

void extractZipSafely(const fs::path& archivePath, const fs::path& destination,
                      std::uintmax_t maxTotalBytes) {
  std::error_code error;
  fs::create_directories(destination, error);
  if (error) throw ArchiveError("cannot create " + destination.string() + ": " + error.message());
  // Without links on the way, so the link checks of the disk writer judge only what we unpack.
  const fs::path root = fs::canonical(destination, error);
  if (error) throw ArchiveError("cannot resolve " + destination.string() + ": " + error.message());

  Reader reader(archive_read_new());
  checkArchive(reader.get(), archive_read_support_format_zip(reader.get()));
  checkArchive(reader.get(),
               archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16));

  ArchiveWriter disk(archive_write_disk_new());
  // Absolute names and ".." are refused by our own checks; these also refuse writing through a
  // link that an earlier entry made.
  checkArchive(disk.get(),
               archive_write_disk_set_options(
                   disk.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT));
  extractEntries(reader.get(), disk.get(), root, maxTotalBytes);
}

std::uintmax_t defaultExtractLimit(const fs::path& destination) {
  std::error_code error;
  const auto space = fs::space(destination, error);
  if (error) return kMaxExtractedBytes;
  return std::min(kMaxExtractedBytes, space.available / 2);
}

}  // namespace tarnwell
