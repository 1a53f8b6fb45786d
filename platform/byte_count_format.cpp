#include "platform/byte_count_format.h"

#include <array>

#include "platform/string_format.h"

namespace tarnwell {

std::string formatFileSize(uint64_t bytes) {
  if (bytes == 0) return "Zero KB";
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return strformat("%llu bytes", static_cast<unsigned long long>(bytes));
  struct Unit {
    const char* name;
    int decimals;
  };
  constexpr std::array<Unit, 6> kUnits = {
      {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  for (;;) {
    std::string text = strformat("%.*f", kUnits[unit].decimals, value);
    if (std::stod(text) >= 1000.0 && unit + 1 < kUnits.size()) {
      value /= 1000.0;
      ++unit;
      continue;
    }
    if (text.find('.') != std::string::npos) {
      text.erase(text.find_last_not_of('0') + 1);
      if (text.back() == '.') text.pop_back();
    }
    return text + " " + kUnits[unit].name;
  }
}

}  // namespace tarnwell
