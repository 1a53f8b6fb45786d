#pragma once

#include <cstdint>
#include <string>

namespace tarnwell {

// A file size as the desktop shows it: decimal units (1 KB = 1000 bytes), whole KB, one decimal
// for MB, two from GB up, trailing zeros dropped; "Zero KB", "1 byte", "512 bytes", "1.5 MB".
[[nodiscard]] std::string formatFileSize(uint64_t bytes);

}  // namespace tarnwell
