#include "data/store/reference_time.h"

#include <gtest/gtest.h>

#include <limits>

#include "data/store/time_text.h"

namespace tarnwell {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Stored times the nanosecond clock cannot hold are read as invalid, never wrapped around.
TEST(ReferenceTime, StoredTimesOutsideTheClockAreInvalid) {
  const struct {
    double seconds;
    std::optional<std::string> text;
  } cases[] = {
      {0, "2001-01-01T00:00:00Z"},
      {727036245.9, "2024-01-15T18:30:45Z"},
      {-978307200.0, "1970-01-01T00:00:00Z"},
      {7e9, "2222-10-28T12:26:40Z"},
      {-8e9, "1747-06-29T09:46:40Z"},
      {1e10, std::nullopt},
      {-1.1e10, std::nullopt},
      {1e18, std::nullopt},
      {-1e18, std::nullopt},
      {kInfinity, std::nullopt},
      {-kInfinity, std::nullopt},
      {kNaN, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const auto instant = storedInstant(c.seconds);
    ASSERT_EQ(instant.has_value(), c.text.has_value());
    if (instant) {
      EXPECT_EQ(internetDateTime(*instant), *c.text);
    }
  }
}

// A computed time past the clock's reach stops at its edge, on the side it lies.
TEST(ReferenceTime, ComputedTimesAreClampedToTheClock) {
  const Instant latest = fromReferenceSeconds(kLatestStoredSeconds);
  const Instant earliest = fromReferenceSeconds(kEarliestStoredSeconds);
  EXPECT_LT(earliest, fromReferenceSeconds(0));
  EXPECT_GT(latest, fromReferenceSeconds(0));
  for (const double later : {1.1e10, 1e18, kInfinity}) {
    EXPECT_EQ(fromReferenceSeconds(later), latest) << later;
    EXPECT_EQ(fromReferenceSeconds(-later), earliest) << -later;
  }
  EXPECT_EQ(fromReferenceSeconds(kNaN), fromReferenceSeconds(0));
}

}  // namespace
}  // namespace tarnwell
