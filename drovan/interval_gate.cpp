#include "drovan/interval_gate.h"

#include <charconv>
#include <cmath>

namespace tarnwell {
namespace {

constexpr int64_t kDefaultMinutes = 60;

std::optional<int64_t> parseDecimal(const std::string& text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<int64_t> intervalMinutes(const std::optional<std::string>& configured) {
  const int64_t value =
      configured ? parseDecimal(*configured).value_or(kDefaultMinutes) : kDefaultMinutes;
  if (value <= 0) return std::nullopt;
  if (value > 24 || value == 5 || value == 10 || value == 15) return value;
  return value * 60;
}

std::optional<int64_t> minutesUntilDue(std::optional<int64_t> interval,
                                       std::optional<Instant> lastImport, Instant now) {
  if (!interval || !lastImport) return std::nullopt;
  const double elapsed = std::chrono::duration<double>(now - *lastImport).count();
  // In floating point: a huge configured interval must not overflow when turned into seconds.
  const double intervalSeconds = static_cast<double>(*interval) * 60.0;
  if (elapsed < 0 || intervalSeconds <= elapsed) return std::nullopt;
  return *interval - static_cast<int64_t>(std::ceil(elapsed / 60.0));
}

}  // namespace tarnwell
