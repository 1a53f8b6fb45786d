/*
 * Converts between instants and text: it writes ISO 8601 UTC, fixed decimal seconds and
 * "yyyy-MM-dd HH:mm:ss", and reads ISO 8601 with a Z or ±hh:mm suffix. Parsing is strict and works
 * by position: digits and charAt check fixed offsets, zoneOffset reads the suffix, and any
 * mismatch gives nothing rather than a partial result.
 */
#include "data/store/time_text.h"

#include <date/date.h>

#include <array>
#include <cctype>
#include <charconv>

#include "platform/string_format.h"

namespace tarnwell {
namespace {

// Reads `count` decimal digits at `position`; nothing when any is missing.
std::optional<int> digits(std::string_view text, size_t position, size_t count) {
  // Bounds are checked before anything is read. For a 10-character text, digits(text, 8, 2) reads
  // positions 8 and 9, while digits(text, 11, 2) gives nothing.
  if (position + count > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = position; i < position + count; ++i) {
    // The cast to unsigned char keeps isdigit defined for bytes above 127.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool charAt(std::string_view text, size_t position, char expected) {
  return position < text.size() && text[position] == expected;
}

// Offset of the zone designator at `position` in seconds east of UTC.
std::optional<int> zoneOffset(std::string_view text, size_t position) {
  // Only a lone "Z" with nothing after it is accepted.
  if (text.substr(position) == "Z") return 0;
  // The offset must be exactly six characters that end the text, so anything trailing rejects the
  // whole string.
  if (text.size() != position + 6 || !charAt(text, position + 3, ':')) return std::nullopt;
  const char sign = text[position];
  const auto hours = digits(text, position + 1, 2);
  const auto minutes = digits(text, position + 4, 2);
  if ((sign != '+' && sign != '-') || !hours || !minutes || *hours > 23 || *minutes > 59) {
    return std::nullopt;
  }
  const int offset = *hours * 3600 + *minutes * 60;
  // For example, "+05:30" gives 19800 and "-01:00" gives -3600.
  return sign == '+' ? offset : -offset;
}

// `format` takes year, month, day, hours, minutes and seconds, in that order.
std::string formatUtc(date::sys_seconds seconds, const char* format) {
  // Flooring to whole days, rather than truncating, keeps times before 1970 on the right date. For
  // -1 second, the day is 1969-12-31 and the remainder is 23:59:59.
  const auto day = date::floor<date::days>(seconds);
  const date::year_month_day ymd(day);
  const date::hh_mm_ss time(seconds - day);
  return strformat(format, static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                   static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                   static_cast<int>(time.minutes().count()),
                   static_cast<int>(time.seconds().count()));
}

}  // namespace

std::string internetDateTime(Instant instant) {
  // Flooring drops any fraction toward the past, so an instant half a second before 1970 prints as
  // 1969-12-31T23:59:59Z.
  return date::format("%FT%TZ", std::chrono::floor<std::chrono::seconds>(instant));
}

std::string decimalSecondsText(double seconds) {
  std::array<char, 400> buffer;  // room for the longest fixed form of any double
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                    std::chars_format::fixed);
  std::string text(buffer.data(), result.ptr);
  // to_chars in fixed form without a precision gives the shortest text that reads back exactly.
  // 727036245 comes out as "727036245" and gets ".0" appended, while 0.5 stays "0.5".
  if (text.find_first_of(".ni") == std::string::npos) text += ".0";  // not for nan or inf
  return text;
}

std::string formatUtcDateTime(int64_t unixSeconds) {
  return formatUtc(date::sys_seconds(std::chrono::seconds(unixSeconds)),
                   "%04d-%02u-%02u %02d:%02d:%02d");
}

std::optional<Instant> parseInternetDateTime(std::string_view text) {
  // Fixed layout: year at 0–3, '-' at 4, month 5–6, '-' at 7, day 8–9, 'T' at 10, hour 11–12, ':'
  // at 13, minute 14–15, ':' at 16, second 17–18, and the zone from 19.
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second || !charAt(text, 4, '-') ||
      !charAt(text, 7, '-') || !charAt(text, 10, 'T') || !charAt(text, 13, ':') ||
      !charAt(text, 16, ':') || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const date::year_month_day ymd{date::year(*year), date::month(static_cast<unsigned>(*month)),
                                 date::day(static_cast<unsigned>(*day))};
  const auto offset = zoneOffset(text, 19);
  // ok() rejects dates the calendar lacks, such as 2023-02-29 or month 13.
  if (!ymd.ok() || !offset) return std::nullopt;
  const auto local = date::sys_days(ymd) + std::chrono::hours(*hour) +
                     std::chrono::minutes(*minute) + std::chrono::seconds(*second);
  // The clock reading is local to the offset, so the offset is subtracted:
  // "2024-01-15T18:30:45+02:00" becomes 16:30:45 UTC.
  return Instant(local - std::chrono::seconds(*offset));
}

}  // namespace tarnwell
