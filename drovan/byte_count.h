#pragma once

#include <cstdint>
#include <string>

namespace tarnwell {

// A file size as people read it, in decimal units: "Zero KB", "1 byte", "512 bytes", "24 KB",
// "1.5 MB", "2.35 GB". KB show no fraction, MB one digit, larger units two; trailing zeros go.
[[nodiscard]] std::string formatByteCount(int64_t bytes);

}  // namespace tarnwell
