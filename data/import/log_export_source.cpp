/*
 * Supplies the byte sources an import reads: a file opened afresh on each call of open, and a
 * source that replays a saved prefix before reading on from the one it wraps.
 */
#include "data/import/log_export_source.h"

#include <algorithm>
#include <cstring>

#include "data/import/input_file.h"

namespace tarnwell {

LogExportSource LogExportSource::file(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return {path, error ? 0 : size, [path] { return std::make_unique<InputFile>(path); }};
}

PrefixedSource::PrefixedSource(std::string prefix, std::unique_ptr<ByteSource> rest)
    : prefix_(std::move(prefix)), rest_(std::move(rest)) {}

size_t PrefixedSource::read(char* destination, size_t capacity) {
  const size_t fromPrefix = std::min(capacity, prefix_.size() - offset_);
  std::memcpy(destination, prefix_.data() + offset_, fromPrefix);
  offset_ += fromPrefix;
  // A read the prefix fills alone never touches rest_; once the prefix is spent, fromPrefix is 0
  // and every read goes straight to rest_.
  if (fromPrefix == capacity) return capacity;
  return fromPrefix + rest_->read(destination + fromPrefix, capacity - fromPrefix);
}

}  // namespace tarnwell
