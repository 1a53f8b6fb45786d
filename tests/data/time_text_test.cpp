#include "data/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarnwell {
namespace {

TEST(TimeTextTest, DecimalSecondsAreShortestRoundTripWithAFraction) {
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
  EXPECT_EQ(internetDateTime(fromReferenceSeconds(727036245.9)), "2024-01-15T18:30:45Z");
  EXPECT_EQ(internetDateTime(fromReferenceSeconds(0)), "2001-01-01T00:00:00Z");
}

}  // namespace
}  // namespace tarnwell
