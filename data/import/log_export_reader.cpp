/*
 * Reads exported system log files in two formats and hands each decoded RawLogEntry to a sink. For
 * newline-delimited files, NdjsonBlockReader fills LineBlock buffers that end at a line feed and
 * carries the partial last line to the next block. decodeNdjsonBlock then decodes only the lines
 * with a relevant keyword. Array files go through ArrayScanner in whole passes over the source,
 * one to validate and one to deliver, so a broken file delivers nothing. If a broken array has a
 * last '}', it is retried cut just after that brace with ']' appended.
 */
#include "data/import/log_export_reader.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>

#include "data/import/import_result.h"
#include "data/import/input_file.h"
#include "data/import/json_record_decoder.h"
#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "DataImporter";
constexpr size_t kSniffLength = 256;
// A block buffer grown for a very long line is given back once the line is done.
constexpr size_t kLargeBlock = 4 * NdjsonBlockReader::kChunkSize;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Validates and decodes an array export fed in pieces. Elements are cut out by bracket depth
// (outside strings) and each one is decoded on its own, so memory is bounded by the largest entry.
class ArrayScanner {
 public:
  explicit ArrayScanner(const RawLogEntrySink* sink) : sink_(sink) {}

  // Feeding stops at the first failure. offset_ counts every byte fed, including an appended
  // suffix, so error positions are byte offsets in the file.
  void feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size() && state_ != State::failed; ++i) {
      step(bytes[i]);
      ++offset_;
    }
  }

  // The array must be fully closed. Stopping in any other state, including mid-entry or before
  // '[', is an error.
  void finish() {
    if (state_ != State::afterArray && state_ != State::failed) {
      failAt("unexpected end of data");
    }
  }

  [[nodiscard]] bool failed() const { return state_ == State::failed; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] int64_t count() const { return count_; }

 private:
  enum class State { beforeArray, afterOpen, inEntry, afterEntry, afterComma, afterArray, failed };

  void step(char c) {
    switch (state_) {
      case State::beforeArray:
        if (c == '[')
          state_ = State::afterOpen;
        else if (!isBlank(c))
          unexpected(c);
        break;
      case State::afterOpen:
      case State::afterComma:
        // A ']' right after '[' accepts an empty array, but after a comma it is refused, so a
        // trailing comma fails.
        if (c == '{')
          beginEntry(c);
        else if (c == ']' && state_ == State::afterOpen)
          state_ = State::afterArray;
        else if (!isBlank(c))
          unexpected(c);
        break;
      case State::inEntry:
        entryByte(c);
        break;
      case State::afterEntry:
        if (c == ',')
          state_ = State::afterComma;
        else if (c == ']')
          state_ = State::afterArray;
        else if (!isBlank(c))
          unexpected(c);
        break;
      case State::afterArray:
        if (!isBlank(c)) unexpected(c);
        break;
      case State::failed:
        break;
    }
  }

  void beginEntry(char c) {
    state_ = State::inEntry;
    entry_.assign(1, c);
    entryStart_ = offset_;
    depth_ = 1;
    inString_ = false;
    escaped_ = false;
  }

  void entryByte(char c) {
    // The check runs before appending, so an entry holds at most kMaxLineLength bytes when it
    // fails.
    if (entry_.size() >= NdjsonBlockReader::kMaxLineLength) {
      failAt(strformat("entry longer than %zu bytes", NdjsonBlockReader::kMaxLineLength));
      return;
    }
    entry_ += c;
    // Inside a string, brackets are ignored and a backslash shields the next character. In "x\"}"
    // the quote and brace therefore stay inside the string.
    if (inString_) {
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        inString_ = false;
      return;
    }
    if (c == '"')
      inString_ = true;
    else if (c == '{' || c == '[')
      ++depth_;
    else if ((c == '}' || c == ']') && --depth_ == 0)
      endEntry();
  }

  void endEntry() {
    const size_t length = entry_.size();
    // The padding goes after the entry in the same buffer so decodePadded can read past its end.
    // The view passed still covers only `length` bytes.
    entry_.append(JsonRecordDecoder::kPadding, ' ');
    RawLogEntry record;
    std::string problem;
    const bool decoded =
        decoder_.decodePadded(std::string_view(entry_.data(), length), record, problem);
    entry_.clear();
    // Capacity grown for an unusually long entry is released, while shorter entries keep the
    // buffer for reuse.
    if (length > kLargeBlock) entry_.shrink_to_fit();
    if (!decoded) {
      // The entry number is zero-based (count_ before incrementing), and the byte is where its '{'
      // began.
      fail(strformat("entry %lld at byte %llu: %s", static_cast<long long>(count_),
                     static_cast<unsigned long long>(entryStart_), problem.c_str()));
      return;
    }
    ++count_;
    if (sink_) (*sink_)(std::move(record));
    state_ = State::afterEntry;
  }

  void unexpected(char c) {
    // Printable ASCII is shown as the character itself; any other byte is shown in hex.
    failAt(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f
               ? strformat("unexpected character '%c'", c)
               : strformat("unexpected byte 0x%02x", static_cast<unsigned char>(c)));
  }

  void failAt(const std::string& what) {
    fail(strformat("%s at byte %llu", what.c_str(), static_cast<unsigned long long>(offset_)));
  }

  void fail(std::string what) {
    error_ = std::move(what);
    state_ = State::failed;
  }

  const RawLogEntrySink* sink_;
  JsonRecordDecoder decoder_;
  State state_ = State::beforeArray;
  std::string entry_;
  uint64_t entryStart_ = 0;
  int depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  uint64_t offset_ = 0;
  int64_t count_ = 0;
  std::string error_;
};

// What one pass over an array export saw, besides the scanner's verdict.
struct ArrayPass {
  // The file's first non-blank byte. A broken file is recovered only when this is '['.
  std::optional<char> firstSignificant;
  std::optional<uint64_t> lastCloseBrace;
};

// Feeds the file's first `limit` bytes (all when none) and then `suffix` to the scanner.
ArrayPass scanArray(const LogExportSource& source, size_t chunkSize, std::optional<uint64_t> limit,
                    std::string_view suffix, ArrayScanner& scanner) {
  const std::unique_ptr<ByteSource> file = source.open();
  const std::unique_ptr<char[]> chunk(new char[chunkSize]);
  ArrayPass pass;
  uint64_t offset = 0;
  // With a limit, reading stops at exactly `limit` bytes. For example, with limit 10 and chunk 4,
  // the reads ask for 4, 4, then 2.
  while (!limit || offset < *limit) {
    size_t wanted = chunkSize;
    if (limit) wanted = static_cast<size_t>(std::min<uint64_t>(wanted, *limit - offset));
    const size_t n = file->read(chunk.get(), wanted);
    if (n == 0) break;
    const std::string_view bytes(chunk.get(), n);
    if (!pass.firstSignificant) {
      for (const char c : bytes) {
        if (!isBlank(c)) {
          pass.firstSignificant = c;
          break;
        }
      }
    }
    // Keeps the offset of the last '}' seen so far; each later chunk that holds one overwrites it.
    if (const void* brace = ::memrchr(bytes.data(), '}', n)) {
      pass.lastCloseBrace =
          offset + static_cast<uint64_t>(static_cast<const char*>(brace) - bytes.data());
    }
    scanner.feed(bytes);
    offset += n;
  }
  scanner.feed(suffix);
  scanner.finish();
  return pass;
}

}  // namespace

const std::vector<std::string>& relevantKeywordData() {
  static const std::vector<std::string> keywords = {"Received", "response code", "cached length",
                                                    "returned to clients"};
  return keywords;
}

// A plain, case-sensitive byte search that matches the keyword anywhere in the raw line, including
// inside keys or escapes.
bool hasRelevantKeyword(std::string_view line) {
  for (const std::string& keyword : relevantKeywordData()) {
    if (::memmem(line.data(), line.size(), keyword.data(), keyword.size()) != nullptr) {
      return true;
    }
  }
  return false;
}

// Open or read errors answer false, the same as a file that does not start with '{'.
bool detectNdjson(const std::filesystem::path& path) {
  try {
    InputFile file(path);
    return isNdjsonHead(readHead(file));
  } catch (const std::system_error&) {
  }
  return false;
}

std::string readHead(ByteSource& source) {
  std::string head(kSniffLength, '\0');
  head.resize(source.read(head.data(), head.size()));
  return head;
}

// Only the first non-blank byte decides, and '{' means newline-delimited objects. An empty or
// all-blank head answers false.
bool isNdjsonHead(std::string_view head) {
  for (const char c : head) {
    if (!isBlank(c)) return c == '{';
  }
  return false;
}

NdjsonBlockReader::NdjsonBlockReader(const std::filesystem::path& path, size_t chunkSize,
                                     size_t maxLineLength)
    : NdjsonBlockReader(std::make_unique<InputFile>(path), chunkSize, maxLineLength) {}

NdjsonBlockReader::NdjsonBlockReader(std::unique_ptr<ByteSource> source, size_t chunkSize,
                                     size_t maxLineLength)
    : source_(std::move(source)),
      chunkSize_(std::max<size_t>(chunkSize, 1)),
      maxLineLength_(std::max<size_t>(maxLineLength, 1)) {}

void LineBlock::reserve(size_t capacity, size_t keep) {
  // Never shrinks. When growing, it copies the first `keep` bytes and at least doubles, so a
  // capacity of 100 asked for 130 grows to 200.
  if (capacity <= capacity_) return;
  // Doubling keeps a long line's copies linear in its length.
  capacity = std::max(capacity, 2 * capacity_);
  std::unique_ptr<char[]> larger(new char[capacity]);
  if (keep > 0) std::memcpy(larger.get(), buffer_.get(), keep);
  buffer_ = std::move(larger);
  capacity_ = capacity;
}

void LineBlock::release() {
  buffer_.reset();
  capacity_ = 0;
  size_ = 0;
}

bool NdjsonBlockReader::next(LineBlock& block) {
  if (endOfFile_ && carry_.empty()) return false;
  // A block left oversized by a long line is freed before reuse. The threshold is the larger of
  // kLargeBlock and four chunks.
  if (block.capacity_ > std::max(kLargeBlock, 4 * chunkSize_)) block.release();
  size_t used = carry_.size();
  // Each read leaves kPadding spare bytes after the data so lines can be decoded in place.
  const size_t room = chunkSize_ + JsonRecordDecoder::kPadding;
  block.reserve(used + room, 0);
  std::memcpy(block.buffer_.get(), carry_.data(), used);
  carry_.clear();
  size_t searchFrom = used;  // the carried bytes hold no line feed
  for (;;) {
    if (!endOfFile_) {
      if (used > maxLineLength_) {
        // Everything in the block is one unfinished line.
        used = skipLongLine(block);
        searchFrom = 0;
      }
      block.reserve(used + room, used);
      const size_t n = source_->read(block.buffer_.get() + used, chunkSize_);
      // A short read is taken as end of file, which relies on the source filling the whole chunk
      // until it reaches its end.
      endOfFile_ = n < chunkSize_;
      used += n;
    }
    const char* data = block.buffer_.get();
    // Searching backwards finds the last line feed, so the block holds every whole line read and
    // only the unfinished tail is carried.
    const void* lastFeed = ::memrchr(data + searchFrom, '\n', used - searchFrom);
    if (lastFeed != nullptr) {
      block.size_ = static_cast<size_t>(static_cast<const char*>(lastFeed) - data) + 1;
      carry_.assign(data + block.size_, used - block.size_);
      return true;
    }
    if (endOfFile_) {
      // An unterminated last line longer than the limit is counted and dropped. A shorter one is
      // returned without a line feed.
      if (used > maxLineLength_) {
        countSkippedLine();
        used = 0;
      }
      block.size_ = used;
      return used > 0;
    }
    searchFrom = used;
  }
}

void NdjsonBlockReader::countSkippedLine() {
  ++skippedLines_;
  Log::error(kCategory, strformat("Skipped a line longer than %zu bytes", maxLineLength_));
}

size_t NdjsonBlockReader::skipLongLine(LineBlock& block) {
  countSkippedLine();
  char* data = block.buffer_.get();
  for (;;) {
    const size_t n = source_->read(data, chunkSize_);
    endOfFile_ = n < chunkSize_;
    // The rest of the long line is discarded chunk by chunk until a line feed appears. The bytes
    // after it move to the block's start and become its content.
    if (const void* feed = std::memchr(data, '\n', n)) {
      const size_t start = static_cast<size_t>(static_cast<const char*>(feed) - data) + 1;
      std::memmove(data, data + start, n - start);
      return n - start;
    }
    if (endOfFile_) return 0;
  }
}

int64_t decodeNdjsonBlock(const LineBlock& block, JsonRecordDecoder& decoder,
                          const RawLogEntrySink& sink) {
  const std::string_view all = block.lines();
  const char* position = all.data();
  const char* const end = all.data() + all.size();
  int64_t count = 0;
  RawLogEntry record;
  std::string ignored;
  while (position < end) {
    const void* feed = std::memchr(position, '\n', static_cast<size_t>(end - position));
    const char* lineEnd = feed ? static_cast<const char*>(feed) : end;
    const std::string_view line(position, static_cast<size_t>(lineEnd - position));
    // Lines without a keyword are skipped before parsing. A line that fails to decode is dropped
    // without being counted or logged; `ignored` only absorbs its message.
    if (!line.empty() && hasRelevantKeyword(line) && decoder.decodePadded(line, record, ignored)) {
      sink(std::move(record));
      ++count;
    }
    position = lineEnd + 1;
  }
  return count;
}

int64_t readNdjson(const std::filesystem::path& path, const RawLogEntrySink& sink, size_t chunkSize,
                   size_t maxLineLength) {
  NdjsonBlockReader reader(path, chunkSize, maxLineLength);
  JsonRecordDecoder decoder;
  LineBlock block;
  int64_t count = 0;
  while (reader.next(block)) count += decodeNdjsonBlock(block, decoder, sink);
  return count;
}

int64_t readJsonArray(const std::filesystem::path& path, const RawLogEntrySink& sink,
                      size_t chunkSize) {
  return readJsonArray(LogExportSource::file(path), sink, chunkSize);
}

int64_t readJsonArray(const LogExportSource& source, const RawLogEntrySink& sink,
                      size_t chunkSize) {
  chunkSize = std::max<size_t>(chunkSize, 1);
  ArrayScanner whole(nullptr);
  // This first pass only validates, and no entry reaches the sink unless the whole array parses.
  // The second pass opens the source again to deliver.
  const ArrayPass first = scanArray(source, chunkSize, std::nullopt, {}, whole);
  if (!whole.failed()) {
    ArrayScanner delivery(&sink);
    scanArray(source, chunkSize, std::nullopt, {}, delivery);
    return delivery.count();
  }
  // Recovery needs an array start and at least one '}'. For example, a file cut as [{...},{"a":
  // has its last '}' at the end of the first entry, so the retry reads up to that byte and appends
  // ']'.
  if (first.firstSignificant != '[' || !first.lastCloseBrace) {
    throw ImportError::parseError("JSON decode failed: " + whole.error());
  }
  const uint64_t cut = *first.lastCloseBrace + 1;
  ArrayScanner recovered(nullptr);
  // The truncated view is also validated in full before any entry is delivered, as in the
  // untruncated case.
  scanArray(source, chunkSize, cut, "]", recovered);
  if (recovered.failed()) {
    throw ImportError::parseError("JSON decode failed (also tried truncation recovery): " +
                                  recovered.error());
  }
  Log::error(kCategory, strformat("Recovered %ld entries from truncated JSON in %s",
                                  static_cast<long>(recovered.count()), source.name.c_str()));
  ArrayScanner delivery(&sink);
  scanArray(source, chunkSize, cut, "]", delivery);
  return delivery.count();
}

}  // namespace tarnwell
