/*
 * Checks readDecimalInteger: signed ASCII digits parse, down to the int64_t minimum, and each
 * other listed form yields nothing.
 */
#include "data/store/import_interval.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarnwell {
namespace {

TEST(ReadDecimalInteger, AcceptsOnlySignAndAsciiDigits) {
  EXPECT_EQ(readDecimalInteger("-42"), -42);
  EXPECT_EQ(readDecimalInteger("+0"), 0);
  // Its magnitude alone is one past int64_t's maximum.
  EXPECT_EQ(readDecimalInteger("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  for (const char* bad : {"", "+", "-", "+-1", "1.0", "0x10", "1e3", "\xd9\xa3"}) {
    EXPECT_FALSE(readDecimalInteger(bad)) << bad;
  }
}

}  // namespace
}  // namespace tarnwell
