#include "platform/zip_extractor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/file_descriptor.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxExtractedBytes = std::uintmax_t{64} << 30;
constexpr size_t kCopyBlock = size_t{1} << 20;

uint64_t littleEndian(const unsigned char* bytes, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

// The number of members the end-of-central-directory record declares (its zip64 form when the
// short one is saturated), read before libarchive loads the directory: a million members must
// be refused without a million records in memory. Nothing when no such record is found.
std::optional<uint64_t> declaredEntryCount(const fs::path& archivePath) {
  const FileDescriptor file(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  const off_t size = ::lseek(file.get(), 0, SEEK_END);
  constexpr off_t kTail = 22 + 65535 + 20;  // record, longest comment, zip64 locator
  const off_t start = std::max<off_t>(0, size - kTail);
  std::vector<unsigned char> tail(static_cast<size_t>(size - start));
  if (::pread(file.get(), tail.data(), tail.size(), start) != static_cast<ssize_t>(tail.size())) {
    return std::nullopt;
  }
  for (size_t at = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; at-- > 0;) {
    if (littleEndian(&tail[at], 4) != 0x06054b50) continue;
    const uint64_t count = littleEndian(&tail[at + 10], 2);
    if (count != 0xffff || at < 20 || littleEndian(&tail[at - 20], 4) != 0x07064b50) return count;
    std::array<unsigned char, 40> record{};
    const auto offset = static_cast<off_t>(littleEndian(&tail[at - 20 + 8], 8));
    if (::pread(file.get(), record.data(), record.size(), offset) != 40 ||
        littleEndian(record.data(), 4) != 0x06064b50) {
      return count;
    }
    return littleEndian(&record[32], 8);
  }
  return std::nullopt;
}

void checkLimits(const ZipMember& member, const ZipLimits& limits) {
  if (member.name.size() > limits.maxNameBytes) {
    throw ArchiveError("entry name longer than " + std::to_string(limits.maxNameBytes) +
                       " bytes: " + member.name.substr(0, 64) + "...");
  }
  const auto depth = static_cast<size_t>(std::count(member.name.begin(), member.name.end(), '/'));
  if (depth >= limits.maxDepth) {
    throw ArchiveError("entry nested deeper than " + std::to_string(limits.maxDepth) +
                       " folders: " + member.name.substr(0, 64) + "...");
  }
}

ArchiveError tooManyEntries(const ZipLimits& limits) {
  return ArchiveError("archive holds more than " + std::to_string(limits.maxEntries) + " entries");
}

FileDescriptor createNewFile(const fs::path& destination) {
  FileDescriptor file(
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    throw ArchiveError("cannot create " + destination.string() + ": " + std::strerror(errno));
  }
  return file;
}

void writeAll(int fd, const char* data, size_t size, const fs::path& destination) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw ArchiveError("cannot write " + destination.string() + ": " + std::strerror(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Copies the current member into a new file, counting its bytes against `remaining`.
void copyMember(ZipReader& reader, const fs::path& destination, std::uintmax_t& remaining,
                std::uintmax_t maxBytes) {
  const FileDescriptor file = createNewFile(destination);
  std::vector<char> buffer(kCopyBlock);
  for (;;) {
    const size_t wanted =
        static_cast<size_t>(std::min<std::uintmax_t>(buffer.size(), remaining + 1));
    const size_t n = reader.read(buffer.data(), wanted);
    if (n == 0) return;
    if (n > remaining) throw unpackLimitPassed(maxBytes);
    remaining -= n;
    writeAll(file.get(), buffer.data(), n, destination);
  }
}

void createFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error) fs::permissions(folder, fs::perms::owner_all, error);
  if (error) throw ArchiveError("cannot create " + folder.string() + ": " + error.message());
}

}  // namespace

std::vector<ZipMember> checkZipCatalog(const fs::path& archivePath, const ZipLimits& limits) {
  if (const auto declared = declaredEntryCount(archivePath); declared > limits.maxEntries) {
    throw tooManyEntries(limits);
  }
  ZipReader reader(archivePath);
  std::vector<ZipMember> members;
  std::uintmax_t declaredTotal = 0;
  while (auto member = reader.next()) {
    if (members.size() == limits.maxEntries) throw tooManyEntries(limits);
    checkLimits(*member, limits);
    declaredTotal += std::min(member->declaredSize, limits.maxTotalBytes + 1);
    if (declaredTotal > limits.maxTotalBytes) throw unpackLimitPassed(limits.maxTotalBytes);
    members.push_back(std::move(*member));
  }
  return members;
}

void extractZipMember(const fs::path& archivePath, const std::string& memberName,
                      const fs::path& destination, std::uintmax_t maxBytes) {
  ZipReader reader(archivePath);
  reader.findFile(memberName);
  std::uintmax_t remaining = maxBytes;
  try {
    copyMember(reader, destination, remaining, maxBytes);
  } catch (const ArchiveError&) {
    std::error_code ignored;
    fs::remove(destination, ignored);
    throw;
  }
}

void extractZipSafely(const fs::path& archivePath, const fs::path& destination,
                      std::uintmax_t maxTotalBytes) {
  (void)checkZipCatalog(archivePath, ZipLimits{maxTotalBytes});
  createFolder(destination);
  ZipReader reader(archivePath);
  std::uintmax_t remaining = maxTotalBytes;
  while (const auto member = reader.next()) {
    const fs::path path = destination / member->name;
    if (member->type == ZipMember::Type::Directory) {
      createFolder(path);
      continue;
    }
    createFolder(path.parent_path());
    copyMember(reader, path, remaining, maxTotalBytes);
  }
}

std::uintmax_t defaultExtractLimit(const fs::path& destination) {
  std::error_code error;
  const auto space = fs::space(destination, error);
  if (error) return kMaxExtractedBytes;
  return std::min(kMaxExtractedBytes, space.available / 2);
}

}  // namespace tarnwell
