/*
 * Reads one zip member's inflated bytes straight from its place in the archive. The constructor
 * reads the member's local header with pread, holds its name, method and sizes against the
 * catalog's record and its data against its extent, then opens libarchive's streaming zip reader
 * on a Window that serves bytes only from the header up to the extent plus a small lookahead.
 * read() caps each call at the declared bytes still owed and throws when the data ends early or
 * continues; inflate() copies libarchive's blocks out, keeping the unused rest of a block in
 * block_ and blockSize_ for the next call. Every refusal goes through damaged(), which throws
 * ArchiveError naming the member.
 */
#include "platform/zip_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/archive_file.h"
#include "platform/little_endian.h"
#include "platform/printable_name.h"

namespace tarnwell {
namespace {

// The signature each local header begins with, read little-endian from its first four bytes.
constexpr uint32_t kLocalSignature = 0x04034b50;
// The fixed part of a local header, before its name and extra field.
constexpr size_t kLocalHeaderBytes = 30;
// General-purpose flag bit 3: the sizes follow the data, so the header's own size fields need not
// hold them.
constexpr uint16_t kSizesAfterData = 0x0008;
// A 32-bit size field holding all ones defers to the zip64 extra field.
constexpr uint64_t kSaturated = 0xffffffff;
constexpr size_t kWindowBlock = size_t{1} << 16;
// libarchive looks this far past a member's data for its trailing size record, even where the
// record is shorter; the bytes it sees there are never member data.
constexpr uint64_t kDescriptorLookahead = 24;

}  // namespace

// The bytes libarchive may read: from the local header up to the member's extent.
struct ZipMemberStream::Window {
  int fd = -1;
  uint64_t next = 0;
  uint64_t end = 0;
  std::vector<char> buffer = std::vector<char>(kWindowBlock);

  // libarchive's read callback. It serves at most one 64 KiB block from `next` and never past
  // `end`: with 100 bytes left it asks pread for 100, and with none it returns 0, which libarchive
  // takes as the end of input.
  static la_ssize_t read(archive* reader, void* data, const void** block) {
    auto* window = static_cast<Window*>(data);
    const auto wanted =
        static_cast<size_t>(std::min<uint64_t>(window->buffer.size(), window->end - window->next));
    if (wanted == 0) return 0;
    ssize_t n = 0;
    do {
      n = ::pread(window->fd, window->buffer.data(), wanted, static_cast<off_t>(window->next));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      archive_set_error(reader, errno, "cannot read the archive: %s", std::strerror(errno));
      return -1;
    }
    window->next += static_cast<uint64_t>(n);
    *block = window->buffer.data();
    return n;
  }
};

void ZipMemberStream::ReaderDeleter::operator()(archive* reader) const {
  archive_read_free(reader);
}

// Members are built in declaration order, so reader_ is destroyed before window_ and the
// descriptor it reads from.
ZipMemberStream::ZipMemberStream(const std::filesystem::path& archivePath, const ZipMember& member,
                                 std::stop_token stop)
    : member_(member),
      stop_(std::move(stop)),
      file_(openArchiveFile(archivePath)),
      window_(std::make_unique<Window>()),
      reader_(archive_read_new()),
      remaining_(member.declaredSize) {
  unsigned char header[kLocalHeaderBytes];
  if (::pread(file_.get(), header, sizeof header, static_cast<off_t>(member_.headerOffset)) !=
          static_cast<ssize_t>(sizeof header) ||
      littleEndian(header, 4) != kLocalSignature) {
    // A short read and a wrong signature are both refused.
    damaged("entry has no local header where the directory says");
  }
  // Offsets 26 and 28 of the local header hold the name's length and the extra field's length.
  const size_t nameBytes = littleEndian(&header[26], 2);
  std::string name(nameBytes, '\0');
  if (::pread(file_.get(), name.data(), nameBytes,
              static_cast<off_t>(member_.headerOffset + sizeof header)) !=
          static_cast<ssize_t>(nameBytes) ||
      name != member_.recordedName) {
    damaged("entry's local header names another member");
  }
  // Example: a header at 0 with a 10-byte name and 20 bytes of extra field puts the data at 60.
  const uint64_t dataStart =
      member_.headerOffset + sizeof header + nameBytes + littleEndian(&header[28], 2);
  // Subtracting instead of adding keeps the test from overflowing: with extentEnd 100 and data at
  // 60, at most 40 compressed bytes fit.
  if (dataStart > member_.extentEnd || member_.compressedSize > member_.extentEnd - dataStart) {
    damaged("entry overlaps the next one");
  }
  // libarchive decodes by the local header's method, which passed no check of its own.
  if (littleEndian(&header[8], 2) != member_.method) {
    damaged("entry's local header and the directory disagree on its compression method");
  }
  // Offsets 18 and 22 hold the compressed and inflated sizes, and offset 6 the flags.
  const uint64_t localCompressed = littleEndian(&header[18], 4);
  const uint64_t localSize = littleEndian(&header[22], 4);
  if ((littleEndian(&header[6], 2) & kSizesAfterData) == 0 &&
      ((localCompressed != kSaturated && localCompressed != member_.compressedSize) ||
       (localSize != kSaturated && localSize != member_.declaredSize))) {
    damaged("entry's local header and the directory disagree on its size");
  }

  *window_ = Window{file_.get(), member_.headerOffset, member_.extentEnd + kDescriptorLookahead};
  archive_entry* entry = nullptr;
  // Statuses below ARCHIVE_WARN are failures; a warning lets the read go on.
  if (archive_read_support_format_zip_streamable(reader_.get()) < ARCHIVE_WARN ||
      archive_read_open(reader_.get(), window_.get(), nullptr, Window::read, nullptr) <
          ARCHIVE_WARN ||
      archive_read_next_header(reader_.get(), &entry) < ARCHIVE_WARN) {
    damaged("entry is damaged (" + libarchiveMessage() + ")");
  }
}

// Defined here, where Window is complete, since unique_ptr<Window> needs the full type to destroy
// it.
ZipMemberStream::~ZipMemberStream() = default;

size_t ZipMemberStream::read(char* destination, size_t capacity) {
  if (stop_.stop_requested()) throw ArchiveStopped();
  // Example: with 5 bytes owed and a 1 MiB buffer, only 5 are asked of inflate().
  const auto wanted = static_cast<size_t>(std::min<std::uintmax_t>(capacity, remaining_));
  const size_t n = inflate(destination, wanted);
  if (n < wanted) {
    damaged("entry inflates to less than its declared size of " +
            std::to_string(member_.declaredSize) + " bytes");
  }
  remaining_ -= n;
  // Before the last declared bytes go out: one more byte means the member lied.
  if (remaining_ == 0 && !endChecked_) {
    // The probe lands in `extra`, never in the caller's buffer; endChecked_ keeps later calls,
    // which are owed nothing, from probing again and makes them return 0.
    char extra = 0;
    if (inflate(&extra, 1) > 0) {
      damaged("entry inflates past its declared size of " + std::to_string(member_.declaredSize) +
              " bytes");
    }
    endChecked_ = true;
  }
  return n;
}

size_t ZipMemberStream::inflate(char* destination, size_t capacity) {
  size_t total = 0;
  while (total < capacity) {
    // An empty block only loops back for the next one; stops are checked between blocks, so a
    // pending stop can wait for one block to be copied.
    if (blockSize_ == 0) {
      if (stop_.stop_requested()) throw ArchiveStopped();
      // The offset libarchive reports for the block is not used; blocks are taken in the order
      // they arrive.
      la_int64_t offset = 0;
      const int status = archive_read_data_block(reader_.get(), &block_, &blockSize_, &offset);
      if (status == ARCHIVE_EOF) break;
      // A warning here is a failed checksum: the data is not what was packed.
      if (status != ARCHIVE_OK) damaged("entry is damaged (" + libarchiveMessage() + ")");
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

// A missing message becomes "unreadable"; trailing whitespace is trimmed so the message fits
// inside the parentheses.
std::string ZipMemberStream::libarchiveMessage() const {
  const char* message = archive_error_string(reader_.get());
  std::string text = message ? message : "unreadable";
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return printableName(text);
}

void ZipMemberStream::damaged(const std::string& why) const {
  throw ArchiveError(why + ": " + printableName(member_.name));
}

}  // namespace tarnwell
