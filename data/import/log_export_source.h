#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_source.h"

namespace tarnwell {

// Where a log export is read from: a file, or anything that can be opened again from its start,
// such as an archive member inflated as it is read. A line-delimited export is read once; an
// array export, which is checked whole before its records go on, is opened once per pass.
struct LogExportSource {
  std::filesystem::path name;  // the file, or the member's name; for log lines and bookkeeping
  std::uintmax_t size = 0;     // bytes, as far as known beforehand
  std::function<std::unique_ptr<ByteSource>()> open;

  [[nodiscard]] static LogExportSource file(const std::filesystem::path& path);
};

// Replays bytes already taken from a source before the rest of it, so a look at the start (the
// format sniff) costs nothing when the input cannot be read twice.
class PrefixedSource : public ByteSource {
 public:
  PrefixedSource(std::string prefix, std::unique_ptr<ByteSource> rest);

  size_t read(char* destination, size_t capacity) override;

 private:
  std::string prefix_;
  size_t offset_ = 0;
  std::unique_ptr<ByteSource> rest_;
};

}  // namespace tarnwell
