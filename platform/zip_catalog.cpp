#include "platform/zip_catalog.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/archive_file.h"
#include "platform/little_endian.h"
#include "platform/printable_name.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kRecordSignature = 0x02014b50;
constexpr size_t kEndBytes = 22;
constexpr size_t kZip64LocatorBytes = 20;
constexpr size_t kZip64EndBytes = 56;
constexpr size_t kRecordBytes = 46;
constexpr uint64_t kLocalHeaderBytes = 30;
constexpr uint64_t kMaxRecordBytes =
    kRecordBytes + 3 * uint64_t{0xffff};  // name, extra field, comment
constexpr size_t kRecordsPerStopCheck = 1024;
constexpr unsigned kUnixHost = 3;
constexpr uint32_t kTypeMask = 0170000;
constexpr uint16_t kEncryptedFlags = 0x0001 | 0x0040;
constexpr uint32_t kDosDirectory = 0x10;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kBzip2 = 12;

void readAt(int fd, unsigned char* destination, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, destination, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ArchiveError(std::string("cannot read the archive: ") + std::strerror(errno));
    if (n == 0) throw ArchiveError("the archive is cut short");
    destination += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
}

// Where the central directory lies and how many records it declares, from the end record.
struct Directory {
  uint64_t entries = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

ArchiveError damaged(const std::string& why) { return ArchiveError("archive is damaged: " + why); }

// The directory ends where the record after it begins: one that ends anywhere else lies in a
// member's data or leaves bytes no other reader would read the same way.
void checkDirectoryEnds(const Directory& directory, uint64_t nextRecordAt) {
  if (directory.offset > nextRecordAt || directory.size > nextRecordAt - directory.offset) {
    throw ArchiveError("central directory lies outside the archive");
  }
  if (directory.offset + directory.size != nextRecordAt) {
    throw damaged("the central directory does not end where the record after it begins");
  }
}

Directory zip64Directory(int fd, uint64_t locatorAt) {
  unsigned char locator[kZip64LocatorBytes];
  readAt(fd, locator, sizeof locator, locatorAt);
  unsigned char record[kZip64EndBytes];
  const uint64_t recordAt = littleEndian(&locator[8], 8);
  if (recordAt > locatorAt - kZip64EndBytes) throw ArchiveError("zip64 end record is damaged");
  readAt(fd, record, sizeof record, recordAt);
  if (littleEndian(record, 4) != kZip64EndSignature) {
    throw ArchiveError("zip64 end record is damaged");
  }
  // Its own length field (past the first 12 bytes) leads to the locator: a record the locator
  // finds elsewhere, inside a member say, is not the archive's.
  if (littleEndian(&record[4], 8) != locatorAt - recordAt - 12) {
    throw damaged("the zip64 end record is not where its locator says");
  }
  if (littleEndian(&record[16], 4) != 0 || littleEndian(&record[20], 4) != 0 ||
      littleEndian(&record[24], 8) != littleEndian(&record[32], 8)) {
    throw ArchiveError("archives split over several files are not supported");
  }
  const Directory directory{littleEndian(&record[32], 8), littleEndian(&record[48], 8),
                            littleEndian(&record[40], 8)};
  checkDirectoryEnds(directory, recordAt);
  return directory;
}

// The end record is the last one in the file, as other zip readers take it. A damaged one is
// refused, never passed over for one further back, which may have been planted in a member.
Directory findDirectory(int fd) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) throw ArchiveError(std::string("cannot read the archive: ") + std::strerror(errno));
  const auto size = static_cast<uint64_t>(end);
  const uint64_t start = size > kEndBytes + 0xffff ? size - kEndBytes - 0xffff : 0;
  std::vector<unsigned char> tail(size - start);
  readAt(fd, tail.data(), tail.size(), start);
  for (size_t at = tail.size() >= kEndBytes ? tail.size() - kEndBytes + 1 : 0; at-- > 0;) {
    if (littleEndian(&tail[at], 4) != kEndSignature) continue;
    if (at + kEndBytes + littleEndian(&tail[at + 20], 2) > tail.size()) {
      throw damaged("the end record's comment runs past the end of the file");
    }
    const uint64_t endAt = start + at;
    const Directory directory{littleEndian(&tail[at + 10], 2), littleEndian(&tail[at + 16], 4),
                              littleEndian(&tail[at + 12], 4)};
    // Some writers (libarchive among them) add the zip64 records even where the end record's
    // own fields are not saturated; the directory then ends at the zip64 end record.
    if (at >= kZip64LocatorBytes && endAt >= kZip64LocatorBytes + kZip64EndBytes &&
        littleEndian(&tail[at - kZip64LocatorBytes], 4) == kZip64LocatorSignature) {
      return zip64Directory(fd, endAt - kZip64LocatorBytes);
    }
    if (littleEndian(&tail[at + 4], 2) != 0 || littleEndian(&tail[at + 6], 2) != 0 ||
        littleEndian(&tail[at + 8], 2) != directory.entries) {
      throw ArchiveError("archives split over several files are not supported");
    }
    checkDirectoryEnds(directory, endAt);
    return directory;
  }
  throw ArchiveError("not a zip archive (no end of central directory record)");
}

ArchiveError tooManyEntries(const ZipLimits& limits) {
  return ArchiveError("archive holds more than " + std::to_string(limits.maxEntries) + " entries");
}

// The directory's size and count, held against the limits before a byte of it is read: a
// million records behind an end record that declares three cost nothing.
void checkDirectory(const Directory& directory, const ZipLimits& limits) {
  if (directory.entries > limits.maxEntries) throw tooManyEntries(limits);
  if (directory.size > directory.entries * kMaxRecordBytes) {
    throw ArchiveError("central directory of " + std::to_string(directory.size) +
                       " bytes is more than its " + std::to_string(directory.entries) +
                       " entries can fill");
  }
  if (directory.size > limits.maxDirectoryBytes) {
    throw ArchiveError("central directory of " + std::to_string(directory.size) +
                       " bytes passes the limit of " + std::to_string(limits.maxDirectoryBytes));
  }
}

// A member name as a path relative to the destination; refuses what could leave it.
std::string checkedName(const std::string& raw) {
  const std::string shown = printableName(raw);
  if (raw.empty()) throw ArchiveError("entry without a name");
  if (raw.find('\0') != std::string::npos) throw ArchiveError("entry name holds a NUL: " + shown);
  const fs::path path(raw);
  if (path.has_root_path()) throw ArchiveError("entry has an absolute path: " + shown);
  for (const auto& part : path) {
    if (part == "..") throw ArchiveError("entry leaves the folder: " + shown);
  }
  std::string normal = path.lexically_normal().generic_string();
  while (normal.ends_with('/')) normal.pop_back();
  if (normal.empty() || normal == ".") throw ArchiveError("entry names no file: " + shown);
  return normal;
}

// No dataset needs a link, and one that stays inside can still lead out with others.
ZipMember::Type checkedType(unsigned host, uint32_t attributes, const std::string& raw) {
  if (host == kUnixHost) {
    switch ((attributes >> 16) & kTypeMask) {
      case 0:
        break;
      case 0100000:  // regular
      case 0010000:  // FIFO: its data is written as a plain file
        return ZipMember::Type::file;
      case 0040000:
        return ZipMember::Type::directory;
      case 0120000:
        throw ArchiveError("entry is a link: " + printableName(raw));
      default:
        throw ArchiveError("entry is a device, FIFO or socket: " + printableName(raw));
    }
  }
  if (raw.ends_with('/') || (host != kUnixHost && (attributes & kDosDirectory) != 0)) {
    return ZipMember::Type::directory;
  }
  return ZipMember::Type::file;
}

std::string shortened(const std::string& name) {
  return name.size() <= 64 ? printableName(name) : printableName(name.substr(0, 64)) + "...";
}

void checkLimits(const ZipMember& member, const ZipLimits& limits) {
  if (member.name.size() > limits.maxNameBytes) {
    throw ArchiveError("entry name longer than " + std::to_string(limits.maxNameBytes) +
                       " bytes: " + shortened(member.name));
  }
  const auto depth = static_cast<size_t>(std::count(member.name.begin(), member.name.end(), '/'));
  if (depth >= limits.maxDepth) {
    throw ArchiveError("entry nested deeper than " + std::to_string(limits.maxDepth) +
                       " folders: " + shortened(member.name));
  }
}

// The sizes and offset a zip64 extra field holds for the fields saturated in the record.
void readZip64Extra(const unsigned char* extra, size_t size, ZipMember& member) {
  for (size_t at = 0; at + 4 <= size;) {
    const uint64_t id = littleEndian(&extra[at], 2);
    const size_t length = littleEndian(&extra[at + 2], 2);
    const size_t body = at + 4;
    if (body + length > size) break;
    if (id == 0x0001) {
      size_t field = body;
      for (uint64_t* value : {&member.declaredSize, &member.compressedSize, &member.headerOffset}) {
        if (*value != 0xffffffff) continue;
        if (field + 8 > body + length) {
          throw ArchiveError("zip64 field is cut short: " + printableName(member.recordedName));
        }
        *value = littleEndian(&extra[field], 8);
        field += 8;
      }
      return;
    }
    at = body + length;
  }
}

// Methods whose decoder needs a small, fixed amount of memory: stored, deflate (a 32 KiB window)
// and bzip2 (at most a few MiB). Others size their memory by what the archive announces (an LZMA
// dictionary of 4 GiB, say) or are not decoded by libarchive.
void checkMethod(uint16_t method, const std::string& raw) {
  if (method == kStored || method == kDeflated || method == kBzip2) return;
  static constexpr std::pair<uint16_t, std::string_view> kKnown[] = {
      {9, "Deflate64"}, {14, "LZMA"},    {93, "Zstandard"}, {95, "XZ"},
      {96, "JPEG"},     {97, "WavPack"}, {98, "PPMd"},      {99, "AES encryption"}};
  std::string described = "method " + std::to_string(method);
  for (const auto& [number, name] : kKnown) {
    if (number == method) described = std::string(name).append(" (").append(described) + ")";
  }
  throw ArchiveError("entry is compressed with " + described +
                     ", which is not supported: " + printableName(raw));
}

// One central-directory record at `bytes[at]`; `at` moves past it.
ZipMember readRecord(const std::vector<unsigned char>& bytes, size_t& at) {
  if (bytes.size() - at < kRecordBytes || littleEndian(&bytes[at], 4) != kRecordSignature) {
    throw ArchiveError("central directory is damaged");
  }
  const unsigned char* record = &bytes[at];
  const size_t nameBytes = littleEndian(&record[28], 2);
  const size_t extraBytes = littleEndian(&record[30], 2);
  const size_t total = kRecordBytes + nameBytes + extraBytes + littleEndian(&record[32], 2);
  if (bytes.size() - at < total) throw ArchiveError("central directory is damaged");
  ZipMember member;
  member.recordedName.assign(reinterpret_cast<const char*>(&record[kRecordBytes]), nameBytes);
  member.compressedSize = littleEndian(&record[20], 4);
  member.declaredSize = littleEndian(&record[24], 4);
  member.headerOffset = littleEndian(&record[42], 4);
  readZip64Extra(&record[kRecordBytes + nameBytes], extraBytes, member);
  member.name = checkedName(member.recordedName);
  member.type = checkedType(record[5], static_cast<uint32_t>(littleEndian(&record[38], 4)),
                            member.recordedName);
  if ((littleEndian(&record[8], 2) & kEncryptedFlags) != 0) {
    throw ArchiveError("entry is encrypted: " + printableName(member.name));
  }
  member.method = static_cast<uint16_t>(littleEndian(&record[10], 2));
  if (member.type == ZipMember::Type::file) checkMethod(member.method, member.recordedName);
  at += total;
  return member;
}

// Members whose bytes would overlap are refused: a member stays inside the space up to the
// next one's header, and sharing one offset lets a few bytes stand for any number of members.
void assignExtents(std::vector<ZipMember>& members, uint64_t directoryOffset) {
  std::vector<ZipMember*> byOffset;
  byOffset.reserve(members.size());
  for (ZipMember& member : members) byOffset.push_back(&member);
  std::sort(byOffset.begin(), byOffset.end(), [](const ZipMember* a, const ZipMember* b) {
    return a->headerOffset < b->headerOffset;
  });
  for (size_t i = 0; i < byOffset.size(); ++i) {
    ZipMember& member = *byOffset[i];
    const ZipMember* next = i + 1 < byOffset.size() ? byOffset[i + 1] : nullptr;
    member.extentEnd = next ? next->headerOffset : directoryOffset;
    const uint64_t header = kLocalHeaderBytes + member.recordedName.size();
    if (member.headerOffset <= member.extentEnd &&
        header <= member.extentEnd - member.headerOffset &&
        member.compressedSize <= member.extentEnd - member.headerOffset - header) {
      continue;
    }
    const std::string name = printableName(member.name);
    if (!next) throw ArchiveError("entry overlaps the central directory: " + name);
    if (next->headerOffset == member.headerOffset) {
      throw ArchiveError("entries share one offset: " + name + " and " + printableName(next->name));
    }
    throw ArchiveError("entry overlaps the next one: " + name + " and " +
                       printableName(next->name));
  }
}

}  // namespace

std::vector<ZipMember> checkZipCatalog(const fs::path& archivePath, const ZipLimits& limits,
                                       const std::stop_token& stop) {
  const FileDescriptor file = openArchiveFile(archivePath);
  const Directory directory = findDirectory(file.get());
  checkDirectory(directory, limits);
  std::vector<unsigned char> bytes(directory.size);
  readAt(file.get(), bytes.data(), bytes.size(), directory.offset);
  std::vector<ZipMember> members;
  members.reserve(directory.entries);
  std::uintmax_t declaredTotal = 0;
  size_t at = 0;
  for (uint64_t i = 0; i < directory.entries; ++i) {
    if (i % kRecordsPerStopCheck == 0 && stop.stop_requested()) throw ArchiveStopped();
    ZipMember member = readRecord(bytes, at);
    checkLimits(member, limits);
    declaredTotal += std::min(member.declaredSize, limits.maxTotalBytes + 1);
    if (declaredTotal > limits.maxTotalBytes) throw unpackLimitPassed(limits.maxTotalBytes);
    members.push_back(std::move(member));
  }
  if (at != bytes.size()) {
    throw ArchiveError("central directory holds more than the " +
                       std::to_string(directory.entries) + " entries its end record declares");
  }
  assignExtents(members, directory.offset);
  return members;
}

ArchiveError unpackLimitPassed(std::uintmax_t maxBytes) {
  return ArchiveError("unpacked size passes the limit of " + std::to_string(maxBytes) + " bytes");
}

}  // namespace tarnwell
