/*
 * Reads the stored import interval text and decides how its count is meant. Only an optional sign
 * and ASCII digits are accepted, and the result must fit 64 bits. Missing or unreadable text falls
 * back to the default. A count is taken as hours only when it is at most 24 and is not one of the
 * minute options.
 */
#include "data/store/import_interval.h"

#include <algorithm>
#include <charconv>

namespace tarnwell {
namespace {

constexpr int kHourMaximum = 24;

}  // namespace

std::optional<int64_t> readDecimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Read the magnitude unsigned so that the lowest 64-bit value still reads.
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t kLargest = static_cast<uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kLargest + 1) return std::nullopt;
    // The unsigned subtraction wraps. For a magnitude of 9223372036854775808 it gives INT64_MIN's
    // bit pattern, which the cast turns into the lowest value.
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude > kLargest) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

int64_t storedImportInterval(const std::optional<std::string>& stored) {
  return (stored ? readDecimalInteger(*stored) : std::nullopt).value_or(kDefaultImportInterval);
}

bool importIntervalCountsHours(int64_t count) {
  // For example, 24 and 2 count hours, while 30 (an option) and 25 (above 24) count minutes.
  return count <= kHourMaximum &&
         std::find(kImportIntervalOptions.begin(), kImportIntervalOptions.end(), count) ==
             kImportIntervalOptions.end();
}

}  // namespace tarnwell
