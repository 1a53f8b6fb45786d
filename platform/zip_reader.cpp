#include "platform/zip_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>

#include "platform/archive_handle.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

// A member name as a path relative to the destination; refuses what could leave it.
std::string checkedName(const char* name) {
  if (name == nullptr || *name == '\0') throw ArchiveError("entry without a usable name");
  const fs::path path(name);
  if (path.has_root_path()) throw ArchiveError(std::string("entry has an absolute path: ") + name);
  for (const auto& part : path) {
    if (part == "..") throw ArchiveError(std::string("entry leaves the folder: ") + name);
  }
  std::string normal = path.lexically_normal().generic_string();
  while (normal.ends_with('/')) normal.pop_back();
  if (normal.empty() || normal == ".")
    throw ArchiveError(std::string("entry names no file: ") + name);
  return normal;
}

ZipMember::Type checkedType(archive_entry* entry, const std::string& name) {
  // No dataset needs a link, and one that stays inside can still lead out with others.
  if (archive_entry_hardlink(entry) != nullptr) throw ArchiveError("entry is a link: " + name);
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      return ZipMember::Type::File;
    case AE_IFDIR:
      return ZipMember::Type::Directory;
    case AE_IFLNK:
      throw ArchiveError("entry is a link: " + name);
    default:
      throw ArchiveError("entry is a device, FIFO or socket: " + name);
  }
}

}  // namespace

void ZipReader::ReaderDeleter::operator()(archive* reader) const { archive_read_free(reader); }

ZipReader::ZipReader(const fs::path& archivePath) : reader_(archive_read_new()) {
  checkArchive(reader_.get(), archive_read_support_format_zip_seekable(reader_.get()));
  checkArchive(reader_.get(),
               archive_read_open_filename(reader_.get(), archivePath.c_str(), 1 << 16));
}

ZipReader::~ZipReader() = default;

std::optional<ZipMember> ZipReader::next() {
  archive_entry* entry = nullptr;
  block_ = nullptr;
  blockSize_ = 0;
  const int status = archive_read_next_header(reader_.get(), &entry);
  if (status == ARCHIVE_EOF) return std::nullopt;
  checkArchive(reader_.get(), status);
  const char* utf8 = archive_entry_pathname_utf8(entry);
  ZipMember member;
  member.name = checkedName(utf8 ? utf8 : archive_entry_pathname(entry));
  member.type = checkedType(entry, member.name);
  if (archive_entry_is_encrypted(entry)) throw ArchiveError("entry is encrypted: " + member.name);
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
    member.declaredSize = static_cast<std::uintmax_t>(archive_entry_size(entry));
  }
  return member;
}

void ZipReader::findFile(const std::string& name) {
  while (const auto member = next()) {
    if (member->type == ZipMember::Type::File && member->name == name) return;
  }
  throw ArchiveError("no member " + name);
}

size_t ZipReader::read(char* destination, size_t capacity) {
  size_t total = 0;
  while (total < capacity) {
    if (blockSize_ == 0) {
      la_int64_t offset = 0;
      const int status = archive_read_data_block(reader_.get(), &block_, &blockSize_, &offset);
      if (status == ARCHIVE_EOF) break;
      checkArchive(reader_.get(), status);
      continue;
    }
    const size_t n = std::min(capacity - total, blockSize_);
    std::memcpy(destination + total, block_, n);
    block_ = static_cast<const char*>(block_) + n;
    blockSize_ -= n;
    total += n;
  }
  return total;
}

ZipMemberStream::ZipMemberStream(const fs::path& archivePath, const std::string& memberName,
                                 std::uintmax_t maxBytes)
    : reader_(archivePath), remaining_(maxBytes), maxBytes_(maxBytes) {
  reader_.findFile(memberName);
}

size_t ZipMemberStream::read(char* destination, size_t capacity) {
  // One byte past what is allowed tells a member of exactly the limit from a larger one.
  const size_t wanted = static_cast<size_t>(std::min<std::uintmax_t>(capacity, remaining_ + 1));
  const size_t n = reader_.read(destination, wanted);
  if (n > remaining_) throw unpackLimitPassed(maxBytes_);
  remaining_ -= n;
  return n;
}

ArchiveError unpackLimitPassed(std::uintmax_t maxBytes) {
  return ArchiveError("unpacked size passes the limit of " + std::to_string(maxBytes) + " bytes");
}

}  // namespace tarnwell
