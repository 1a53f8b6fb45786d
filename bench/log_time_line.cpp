/*
 * Spreads a fixed number of lines over the days before an end time, and formats Unix microseconds
 * as the log tool's local timestamp. The constructor weighs each hour, then hands each hour its
 * share of lines. next walks the hours in order and places lines within each hour, so the times it
 * returns never go backwards.
 */
#include "bench/log_time_line.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarnwell::bench {

namespace {

constexpr int64_t kMicrosPerHour = 3600LL * 1000000;
constexpr int64_t kMicrosPerDay = 24 * kMicrosPerHour;

// Relative activity of each local hour: quiet nights, a morning peak, a larger evening peak.
constexpr double kHourWeights[24] = {0.25, 0.15, 0.10, 0.08, 0.08, 0.12, 0.30, 0.60,
                                     0.85, 1.00, 1.05, 1.00, 0.95, 0.95, 0.90, 0.90,
                                     0.95, 1.05, 1.20, 1.35, 1.40, 1.20, 0.80, 0.45};

// Rounds toward negative infinity, unlike /: floorDiv(-1, 10) is -1, whereas -1 / 10 is 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

LogTimeLine::LogTimeLine(RandomSource& random, int64_t endUnixMicros, int days, int64_t lines,
                         int utcOffsetMinutes)
    : startUnixMicros_(endUnixMicros - days * kMicrosPerDay) {
  const size_t hours = static_cast<size_t>(days) * 24;
  std::vector<double> weights(hours);
  double total = 0;
  for (size_t h = 0; h < hours; ++h) {
    const int64_t localMicros =
        startUnixMicros_ + static_cast<int64_t>(h) * kMicrosPerHour + utcOffsetMinutes * 60000000LL;
    const int64_t localDay = floorDiv(localMicros, kMicrosPerDay);
    const int hourOfDay =
        static_cast<int>(floorDiv(localMicros - localDay * kMicrosPerDay, kMicrosPerHour));
    // 1970-01-01 was a Thursday, so local days 2 and 3 modulo 7 are Saturday and Sunday.
    const int64_t weekday = ((localDay % 7) + 7) % 7;
    const double weekend = (weekday == 2 || weekday == 3) ? 0.7 : 1.0;
    // The random factor scales each hour by 0.7 to 1.3.
    weights[h] = kHourWeights[hourOfDay] * weekend * (0.7 + 0.6 * random.unit());
    total += weights[h];
  }
  linesPerHour_.resize(hours);
  double cumulative = 0;
  int64_t assigned = 0;
  for (size_t h = 0; h < hours; ++h) {
    cumulative += weights[h];
    // Rounding the running total, not each share, keeps the sum exactly equal to lines. For 10
    // lines over three equal hours the cut points are 3, 7 and 10, giving 3, 4 and 3.
    const int64_t upTo =
        h + 1 == hours
            ? lines
            : static_cast<int64_t>(std::llround(cumulative / total * static_cast<double>(lines)));
    linesPerHour_[h] = upTo - assigned;
    assigned = upTo;
  }
}

int64_t LogTimeLine::next(RandomSource& random) {
  // Hours given zero lines are skipped, and the last hour is never left.
  while (hour_ + 1 < linesPerHour_.size() && indexInHour_ >= linesPerHour_[hour_]) {
    ++hour_;
    indexInHour_ = 0;
  }
  const double count = static_cast<double>(std::max<int64_t>(linesPerHour_[hour_], 1));
  // Line i of n lands at (i + u)/n of the hour, with u in [0,1), so lines stay in order. count is
  // at least 1, which avoids dividing by zero in an empty last hour.
  const double position = (static_cast<double>(indexInHour_) + random.unit()) / count;
  ++indexInHour_;
  return startUnixMicros_ + static_cast<int64_t>(hour_) * kMicrosPerHour +
         static_cast<int64_t>(position * static_cast<double>(kMicrosPerHour));
}

std::string formatLogTimestamp(int64_t unixMicros, int utcOffsetMinutes) {
  using namespace std::chrono;
  const int64_t local = unixMicros + utcOffsetMinutes * 60000000LL;
  const int64_t day = floorDiv(local, kMicrosPerDay);
  const int64_t inDay = local - day * kMicrosPerDay;
  const year_month_day date{sys_days{days{day}}};
  const int64_t seconds = inDay / 1000000;
  const int offset = std::abs(utcOffsetMinutes);
  char text[64];
  // Prints "YYYY-MM-DD hh:mm:ss.uuuuuu+hhmm"; an offset of -330 minutes prints "-0530".
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%06d%c%02d%02d",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                static_cast<int>(inDay % 1000000), utcOffsetMinutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return text;
}

}  // namespace tarnwell::bench
