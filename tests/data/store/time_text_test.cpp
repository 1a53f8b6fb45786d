/*
 * Checks the text forms of times. Decimal seconds are written so they read back as the same
 * double. Instants in reference seconds are written as whole-second UTC timestamps, and timestamps
 * are parsed strictly.
 */
#include "data/store/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarnwell {
namespace {

TEST(TimeTextTest, DecimalSecondsAreShortestRoundTripWithAFraction) {
  // Whole values keep a trailing .0, and 1e20 is written out in full rather than in exponent form.
  const std::vector<std::pair<double, std::string>> cases = {{727036245, "727036245.0"},
                                                             {727036245.123456, "727036245.123456"},
                                                             {0, "0.0"},
                                                             {-1, "-1.0"},
                                                             {0.1, "0.1"},
                                                             {1e20, "100000000000000000000.0"},
                                                             {727036245.1, "727036245.1"}};
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(decimalSecondsText(seconds), text);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), seconds) << text;
  }
}

TEST(TimeTextTest, InternetDateTimeIsUtcWholeSeconds) {
  // The .9 is dropped, not rounded: 18:30:45.9 prints as 18:30:45.
  EXPECT_EQ(internetDateTime(fromReferenceSeconds(727036245.9)), "2024-01-15T18:30:45Z");
  EXPECT_EQ(internetDateTime(fromReferenceSeconds(0)), "2001-01-01T00:00:00Z");
}

TEST(InternetDateTime, ReadsOnlyTheInternetForm) {
  // Builds an Instant from seconds since the Unix epoch.
  const auto at = [](int64_t unixSeconds) { return Instant(std::chrono::seconds(unixSeconds)); };
  EXPECT_EQ(parseInternetDateTime("2025-03-01T09:30:00Z"), at(1740821400));
  EXPECT_EQ(parseInternetDateTime("2025-03-01T10:30:00+01:00"), at(1740821400));
  // Offsets are subtracted: 04:00 at -05:30 is 09:30 UTC, the same instant as the two lines above.
  EXPECT_EQ(parseInternetDateTime("2025-03-01T04:00:00-05:30"), at(1740821400));
  // Refused here: a space separator, no zone, 30 February, hour 24, fractional seconds, a
  // colonless offset and trailing text.
  for (const char* bad : {"", "yesterday", "2025-03-01 09:30:00Z", "2025-03-01T09:30:00",
                          "2025-02-30T09:30:00Z", "2025-03-01T24:00:00Z", "2025-03-01T09:30:00.5Z",
                          "2025-03-01T09:30:00+0100", "2025-03-01T09:30:00Zjunk"}) {
    EXPECT_EQ(parseInternetDateTime(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tarnwell
