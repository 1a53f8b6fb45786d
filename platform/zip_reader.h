#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include "platform/archive_error.h"
#include "platform/byte_source.h"
#include "platform/file_descriptor.h"
#include "platform/zip_catalog.h"

struct archive;

namespace tarnwell {

// One member's inflated bytes, read from the member's own place in the archive (its position
// from checkZipCatalog(), so the central directory is not read again) by libarchive's streaming
// zip reader, which sees nothing past the member's extent. A member is damaged when it inflates
// past its declared size, falls short of it, or fails its checksum: read() throws ArchiveError
// naming it before handing out the last of its declared bytes, so nothing past the declared size
// is ever used. Throws ArchiveStopped once `stop` is requested.
class ZipMemberStream : public ByteSource {
 public:
  // Throws ArchiveError when the archive cannot be read or the member's local header does not
  // match the directory.
  ZipMemberStream(const std::filesystem::path& archivePath, const ZipMember& member,
                  std::stop_token stop = {});
  ~ZipMemberStream() override;

  size_t read(char* destination, size_t capacity) override;

 private:
  struct ReaderDeleter {
    void operator()(archive* reader) const;
  };
  struct Window;

  size_t inflate(char* destination, size_t capacity);
  [[noreturn]] void damaged(const std::string& why) const;
  [[nodiscard]] std::string libarchiveMessage() const;

  ZipMember member_;
  std::stop_token stop_;
  FileDescriptor file_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<archive, ReaderDeleter> reader_;
  const void* block_ = nullptr;  // the rest of the block last inflated
  size_t blockSize_ = 0;
  std::uintmax_t remaining_ = 0;  // declared bytes not yet handed out
  bool endChecked_ = false;
};

}  // namespace tarnwell
