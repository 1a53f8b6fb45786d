#include "platform/service_tools.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

TEST(BackupCommand, QuotesEveryCharacterOfThePath) {
  EXPECT_EQ(backupCommand("/tmp/drovan-1/metrics.db"), ".backup \"/tmp/drovan-1/metrics.db\"");
  EXPECT_EQ(backupCommand("/tmp/a'b\"c\\d/metrics.db"),
            ".backup \"/tmp/a'b\\\"c\\\\d/metrics.db\"");
}

}  // namespace
}  // namespace tarnwell
