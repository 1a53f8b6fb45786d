#include "app/settings/setting_text.h"

#include <QList>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "data/store/import_interval.h"

namespace tarnwell {
namespace {

constexpr int kMinutesPerHour = 60;
constexpr int64_t kUnreadablePort = 9120;
constexpr int64_t kLowestPort = 1;
constexpr int64_t kHighestPort = 65535;
// 2^63 as a double: the first value past the 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

}  // namespace

std::optional<std::string> wholeNumberText(double value) {
  const double whole = std::trunc(value);
  if (!(whole >= -kInt64Limit && whole < kInt64Limit)) return std::nullopt;
  return std::to_string(static_cast<int64_t>(whole));
}

std::optional<std::string> gigabitText(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), result.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

IntervalChoice chooseImportInterval(const std::optional<std::string>& stored,
                                    std::span<const int> options) {
  const int64_t value = storedImportInterval(stored);
  // 128 bits: an hour count near the 64-bit limit still turns into minutes and distances.
  __int128 candidate = value;
  if (importIntervalCountsHours(value)) candidate = static_cast<__int128>(value) * kMinutesPerHour;
  IntervalChoice choice;
  if (!options.empty()) {
    __int128 best = -1;
    for (const int option : options) {
      const __int128 distance = option > candidate ? option - candidate : candidate - option;
      if (best < 0 || distance < best) {
        best = distance;
        choice.minutes = option;
      }
    }
  }
  choice.rewrite = value != choice.minutes;
  return choice;
}

QString cleanPortText(const QString& text) {
  // By code point, so numerals outside the Basic Multilingual Plane are kept whole.
  std::u32string kept;
  for (const uint c : text.toUcs4()) {
    if (QChar::isNumber(static_cast<char32_t>(c))) kept.push_back(static_cast<char32_t>(c));
  }
  // Numerals other than ASCII digits were kept but do not read, like an over-long number.
  const std::optional<int64_t> read = readDecimalInteger(
      QString::fromUcs4(kept.data(), static_cast<qsizetype>(kept.size())).toStdString());
  const int64_t port = std::clamp(read.value_or(kUnreadablePort), kLowestPort, kHighestPort);
  return QString::number(port);
}

}  // namespace tarnwell
