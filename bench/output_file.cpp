/*
 * Collects output in a string and writes it to the file in blocks of about 4 MiB. Callers append
 * to buffer(), call flushIfFull after each piece and call close at the end. Any failure throws
 * with the path and the errno text.
 */
#include "bench/output_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace tarnwell::bench {

namespace {

constexpr size_t kFlushSize = 4 << 20;

[[noreturn]] void fail(const char* what, const std::filesystem::path& path) {
  throw std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& path)
    : path_(path), file_(std::fopen(path.c_str(), "wb")) {
  if (!file_) fail("Cannot create", path_);
  // The spare 64 KiB lets appends run past the threshold without regrowing the string before the
  // next flush.
  buffer_.reserve(kFlushSize + (64 << 10));
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

void OutputFile::flushIfFull() {
  if (buffer_.size() >= kFlushSize) flush();
}

void OutputFile::flush() {
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
    fail("Cannot write", path_);
  }
  buffer_.clear();
}

void OutputFile::close() {
  flush();
  // file_ is cleared before fclose, so the destructor never closes the file a second time, even
  // when this throws.
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) fail("Cannot write", path_);
}

void appendNumber(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace tarnwell::bench
