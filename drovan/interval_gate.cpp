#include "drovan/interval_gate.h"

#include <cmath>

#include "data/store/import_interval.h"

namespace tarnwell {

std::optional<int64_t> intervalMinutes(const std::optional<std::string>& configured) {
  const int64_t value = storedImportInterval(configured);
  if (value <= 0) return std::nullopt;
  return importIntervalCountsHours(value) ? value * 60 : value;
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
