#include "app/settings/random_alphanumeric.h"

#include <gtest/gtest.h>

#include <map>

namespace tarnwell {
namespace {

TEST(RandomAlphanumeric, LengthAndAlphabet) {
  EXPECT_EQ(randomAlphanumeric(0), "");
  const std::string text = randomAlphanumeric(8);
  ASSERT_EQ(text.size(), 8u);
  for (const char c : text) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
  EXPECT_NE(randomAlphanumeric(8), randomAlphanumeric(8));
}

// With a modulo draw from bytes, the first 8 characters (256 % 62 = 8) come up 5/4 as often as
// the rest; 620,000 draws put that far outside the chance spread.
TEST(RandomAlphanumeric, EveryCharacterEquallyLikely) {
  const std::string text = randomAlphanumeric(620000);
  std::map<char, int> counts;
  for (const char c : text) ++counts[c];
  ASSERT_EQ(counts.size(), 62u);
  for (const auto& [c, count] : counts) {
    EXPECT_NEAR(count, 10000, 600) << c;
  }
}

}  // namespace
}  // namespace tarnwell
