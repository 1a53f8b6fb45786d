#include "drovan/byte_count.h"

#include <array>
#include <cmath>

#include "platform/string_format.h"

namespace tarnwell {
namespace {

struct Unit {
  const char* name;
  int fractionDigits;
};

constexpr std::array<Unit, 6> kUnits{Unit{"KB", 0}, Unit{"MB", 1}, Unit{"GB", 2},
                                     Unit{"TB", 2}, Unit{"PB", 2}, Unit{"EB", 2}};

std::string withoutTrailingZeros(std::string number) {
  if (number.find('.') == std::string::npos) return number;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number;
}

}  // namespace

std::string formatByteCount(int64_t bytes) {
  if (bytes == 0) return "Zero KB";
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";

  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  // A value that rounds up to 1000 is shown in the next unit ("1 MB", not "1000 KB").
  while (unit + 1 < kUnits.size()) {
    const double scale = std::pow(10.0, kUnits[unit].fractionDigits);
    if (std::round(value * scale) / scale < 1000.0) break;
    value /= 1000.0;
    ++unit;
  }
  const std::string number = strformat("%.*f", kUnits[unit].fractionDigits, value);
  return withoutTrailingZeros(number) + " " + kUnits[unit].name;
}

}  // namespace tarnwell
