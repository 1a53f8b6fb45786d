#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwell::bench {

// A file written through a large buffer; every failure throws std::runtime_error with the path.
class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The buffer to append to; flushed to the file once it is large.
  std::string& buffer() { return buffer_; }
  void flushIfFull();
  // Writes what is left and closes the file.
  void close();

 private:
  void flush();

  std::filesystem::path path_;
  std::FILE* file_;
  std::string buffer_;
};

// Appends the decimal text of `value`.
void appendNumber(std::string& out, int64_t value);

}  // namespace tarnwell::bench
