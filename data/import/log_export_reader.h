#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/import/input_file.h"
#include "data/import/log_export_source.h"
#include "data/import/raw_log_entry.h"
#include "platform/byte_source.h"

namespace tarnwell {

class JsonRecordDecoder;

// Readers of the system log's JSON export. They stream the file in fixed-size chunks, so memory
// stays bounded by the chunk size and the longest line or entry, never by the file.

using RawLogEntrySink = std::function<void(RawLogEntry&&)>;

// The four byte strings a line needs (any one of them) to reach the JSON decoder.
[[nodiscard]] const std::vector<std::string>& relevantKeywordData();
[[nodiscard]] bool hasRelevantKeyword(std::string_view line);

// True when the first non-blank byte among the first 256 is "{". Never fails.
[[nodiscard]] bool detectNdjson(const std::filesystem::path& path);
// The same test on the first bytes of an export, as readHead() takes them.
[[nodiscard]] bool isNdjsonHead(std::string_view head);
// The first 256 bytes of `source` (fewer when it is shorter).
[[nodiscard]] std::string readHead(ByteSource& source);

// Whole lines of a line-delimited export, followed by the decoder's padding.
class LineBlock {
 public:
  [[nodiscard]] std::string_view lines() const { return {buffer_.get(), size_}; }

 private:
  friend class NdjsonBlockReader;
  // Grows the storage to at least `capacity` bytes, at least doubling it, keeping the first
  // `keep`. Left uninitialized: every byte that is read was written first, and the padding's
  // contents do not matter.
  void reserve(size_t capacity, size_t keep);
  void release();

  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

// Cuts a line-delimited export into blocks of whole lines. A line longer than the limit is
// skipped up to its next line feed and counted, so a damaged export costs neither memory nor
// time beyond the limit. Throws std::system_error when the file cannot be opened or read.
class NdjsonBlockReader {
 public:
  static constexpr size_t kChunkSize = size_t{1} << 20;
  // Far past any real log message.
  static constexpr size_t kMaxLineLength = size_t{64} << 20;

  // `chunkSize` is the read size; smaller ones serve tests and fuzzing of chunk edges.
  explicit NdjsonBlockReader(const std::filesystem::path& path, size_t chunkSize = kChunkSize,
                             size_t maxLineLength = kMaxLineLength);
  explicit NdjsonBlockReader(std::unique_ptr<ByteSource> source, size_t chunkSize = kChunkSize,
                             size_t maxLineLength = kMaxLineLength);
  NdjsonBlockReader(const NdjsonBlockReader&) = delete;
  NdjsonBlockReader& operator=(const NdjsonBlockReader&) = delete;

  // Fills `block` with the next whole lines (reusing its storage); false at the end of the file.
  bool next(LineBlock& block);

  // Lines passed over for being longer than the limit.
  [[nodiscard]] int64_t skippedLines() const { return skippedLines_; }

 private:
  // Reads past the next line feed; answers the bytes after it, moved to the block's start.
  size_t skipLongLine(LineBlock& block);
  void countSkippedLine();

  std::unique_ptr<ByteSource> source_;
  size_t chunkSize_;
  size_t maxLineLength_;
  bool endOfFile_ = false;
  std::string carry_;  // an unfinished line from the previous chunk
  int64_t skippedLines_ = 0;
};

// Decodes every line of `block` that carries a keyword, in order; lines that fail to decode are
// dropped without trace. Answers the number of records passed on.
int64_t decodeNdjsonBlock(const LineBlock& block, JsonRecordDecoder& decoder,
                          const RawLogEntrySink& sink);

// Every record of a line-delimited export, in file order. Throws std::system_error on a read error.
int64_t readNdjson(const std::filesystem::path& path, const RawLogEntrySink& sink,
                   size_t chunkSize = NdjsonBlockReader::kChunkSize,
                   size_t maxLineLength = NdjsonBlockReader::kMaxLineLength);

// Every record of an array export, in array order. The whole array is checked before the first
// record is passed on, so a failure passes none. A truncated array is cut after its last "}" and
// closed. Throws ImportError::parseError when even that does not decode, std::system_error on a
// read error.
int64_t readJsonArray(const std::filesystem::path& path, const RawLogEntrySink& sink,
                      size_t chunkSize = NdjsonBlockReader::kChunkSize);
// The same, opening `source` once per pass.
int64_t readJsonArray(const LogExportSource& source, const RawLogEntrySink& sink,
                      size_t chunkSize = NdjsonBlockReader::kChunkSize);

}  // namespace tarnwell
