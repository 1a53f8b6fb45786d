#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/archive_error.h"
#include "platform/byte_source.h"

struct archive;

namespace tarnwell {

// One member of a zip as its central directory declares it, after the checks that refuse what
// no dataset needs: a path leaving the folder, a link, a device, an encrypted member.
struct ZipMember {
  enum class Type { File, Directory };

  std::string name;  // relative, without "." or ".." parts
  Type type = Type::File;
  std::uintmax_t declaredSize = 0;
};

// Reads a zip member by member through its central directory (libarchive's seekable reader), so
// passing over a member costs a seek, not its data. Every member is checked as it is reached:
// next() throws ArchiveError naming the member and why it is refused.
class ZipReader {
 public:
  // Throws ArchiveError when the file cannot be opened or is no zip.
  explicit ZipReader(const std::filesystem::path& archivePath);
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  // The next member, nothing after the last.
  std::optional<ZipMember> next();

  // Moves to the file member `name`; throws ArchiveError when there is none.
  void findFile(const std::string& name);

  // Up to `capacity` bytes of the current member's inflated data; 0 at its end.
  size_t read(char* destination, size_t capacity);

 private:
  struct ReaderDeleter {
    void operator()(archive* reader) const;
  };
  std::unique_ptr<archive, ReaderDeleter> reader_;
  const void* block_ = nullptr;  // the rest of the block last inflated
  size_t blockSize_ = 0;
};

// One member's inflated bytes as they are read, at most `maxBytes` of them, counted on the data
// itself rather than on what the archive claims: past that, read() throws ArchiveError.
class ZipMemberStream : public ByteSource {
 public:
  // Throws ArchiveError when the archive cannot be read or holds no file named `memberName`.
  ZipMemberStream(const std::filesystem::path& archivePath, const std::string& memberName,
                  std::uintmax_t maxBytes);

  size_t read(char* destination, size_t capacity) override;

 private:
  ZipReader reader_;
  std::uintmax_t remaining_;
  std::uintmax_t maxBytes_;
};

// The error for inflated data past `maxBytes`.
[[nodiscard]] ArchiveError unpackLimitPassed(std::uintmax_t maxBytes);

}  // namespace tarnwell
