/*
 * Checks how stored settings become dashboard warning levels, and how the stored link speed is
 * read. Each value that is missing or unreadable falls back on its own to a default, and the
 * throughput defaults scale with the link speed.
 */
#include "data/store/warning_thresholds.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/data/support/config_rows.h"

namespace tarnwell {
namespace {

using testing::storeOf;

// Missing or unreadable throughput levels follow the stored link speed, never a fixed 1 Gbit/s
// default, so the dashboard warns at the levels the settings window shows.
TEST(WarningThresholdsTest, ReadFallsBackToTheDefaultsOfTheStoredLinkSpeed) {
  // Default throughput levels are 60% and 90% of the link speed: 0.6 and 0.9 at the 1 Gbit/s
  // fallback, 6 and 9 at 10 Gbit/s.
  const struct {
    const char* name;
    std::map<std::string, std::string> rows;
    // Fields in order: pressure enabled, warning, critical, then throughput enabled, warning,
    // critical.
    WarningThresholds expected;
  } cases[] = {
      {"nothing stored", {}, {true, 60, 100, true, 0.6, 0.9}},
      {"10 Gbit/s link", {{"linkSpeedGbps", "10.0"}}, {true, 60, 100, true, 6, 9}},
      {"unusable link speed", {{"linkSpeedGbps", "0"}}, {true, 60, 100, true, 0.6, 0.9}},
      {"unreadable levels",
       {{"linkSpeedGbps", "10.0"}, {"pressureWarning", "lots"}, {"throughputCritical", "9x"}},
       {true, 60, 100, true, 6, 9}},
      {"stored values",
       {{"pressureEnabled", "false"},
        {"pressureWarning", "70"},
        {"pressureCritical", "95"},
        {"throughputEnabled", "no"},
        {"throughputWarning", "2.5"},
        {"throughputCritical", "4.0"}},
       {false, 70, 95, false, 2.5, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WarningThresholds::read(storeOf(c.rows)), c.expected);
  }
}

TEST(WarningThresholdsTest, LinkSpeedThatIsNotAPositiveNumberReadsAsOneGigabit) {
  // Zero, negative, infinite, NaN and non-numeric text all give the 1 Gbit/s fallback.
  for (const char* text : {"0", "-1", "inf", "nan", "fast"}) {
    EXPECT_EQ(readLinkSpeedGbps(storeOf({{"linkSpeedGbps", text}})), 1.0) << text;
  }
  EXPECT_EQ(readLinkSpeedGbps(storeOf({{"linkSpeedGbps", "10.0"}})), 10.0);
}

}  // namespace
}  // namespace tarnwell
