#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/byte_source.h"

namespace tarnwell {

// A file opened for reading, closed with the object. Errors throw std::system_error whose text
// names the path and the system's reason.
class InputFile : public ByteSource {
 public:
  explicit InputFile(const std::filesystem::path& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override;

  // Reads up to `capacity` bytes; fewer only at the end of the file.
  size_t read(char* destination, size_t capacity) override;

 private:
  [[noreturn]] void throwError() const;

  std::string path_;
  int fd_ = -1;
};

}  // namespace tarnwell
