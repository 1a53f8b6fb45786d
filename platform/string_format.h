#pragma once

#include <string>

namespace tarnwell {

// printf-style formatting into a std::string; g++ 12 has no <format>.
[[nodiscard]] std::string strformat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarnwell
