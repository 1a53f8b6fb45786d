// Archives from outside: the central directory reader and each member's stream, which must
// refuse or read, never crash or hand out more than a member declares.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/zip_catalog.h"
#include "platform/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path file = [] {
    char name[] = "/tmp/zip-catalog-fuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    return std::filesystem::path(name);
  }();
  if (FILE* out = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  try {
    tarnwell::ZipLimits limits{std::uintmax_t{1} << 24};
    for (const auto& member : tarnwell::checkZipCatalog(file, limits)) {
      if (member.type != tarnwell::ZipMember::Type::file) continue;
      try {
        tarnwell::ZipMemberStream stream(file, member);
        std::vector<char> buffer(4096);
        std::uintmax_t total = 0;
        while (const size_t n = stream.read(buffer.data(), buffer.size())) total += n;
        if (total > member.declaredSize) std::abort();
      } catch (const tarnwell::ArchiveError&) {
      }
    }
  } catch (const tarnwell::ArchiveError&) {
  }
  return 0;
}
