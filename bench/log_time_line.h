#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/random_source.h"

namespace tarnwell::bench {

// Spreads a number of log lines over the hours of a span with a day-and-night rhythm and
// quieter weekends; successive times never decrease.
class LogTimeLine {
 public:
  // The span is the `days` days before `endUnixMicros`; `utcOffsetMinutes` places the rhythm in
  // the site's local day.
  LogTimeLine(RandomSource& random, int64_t endUnixMicros, int days, int64_t lines,
              int utcOffsetMinutes);

  // Unix time in microseconds of the next line.
  int64_t next(RandomSource& random);

 private:
  int64_t startUnixMicros_;
  std::vector<int64_t> linesPerHour_;
  size_t hour_ = 0;
  int64_t indexInHour_ = 0;
};

// "yyyy-MM-dd HH:mm:ss.SSSSSS+hhmm" in the given offset, as the system log tool writes times.
[[nodiscard]] std::string formatLogTimestamp(int64_t unixMicros, int utcOffsetMinutes);

}  // namespace tarnwell::bench
