#include "data/time_text.h"

#include <date/date.h>

#include <array>
#include <charconv>

namespace tarnwell {

std::string internetDateTime(Instant instant) {
  return date::format("%FT%TZ", std::chrono::floor<std::chrono::seconds>(instant));
}

std::string decimalSecondsText(double seconds) {
  std::array<char, 400> buffer;  // room for the longest fixed form of any double
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds, std::chars_format::fixed);
  std::string text(buffer.data(), result.ptr);
  if (text.find_first_of(".ni") == std::string::npos) text += ".0";  // not for nan or inf
  return text;
}

}  // namespace tarnwell
