/*
 * Tests NagiosThreshold::parse on the Nagios range syntax and the alerts rule at range edges.
 * Parsing is lenient: of these cases, only the empty text gives no range, and unreadable parts
 * read as 0.
 */
#include "kestrin/nagios_threshold.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarnwell {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ParseCase {
  const char* text;
  double start;
  double end;
  bool inside;
};

// A lone N means 0 to N, "~" means minus infinity, an empty end means plus infinity, and "@"
// switches to alerting inside the range. Exponent and hex numbers parse, leading colons are
// skipped, and an end followed by more text reads as 0, as in "1:2:3".
TEST(NagiosThresholdTest, ParsesEveryFormOfTheRangeSyntax) {
  const ParseCase cases[] = {
      {"60", 0, 60, false},        {"70:", 70, kInf, false},     {"~:90", -kInf, 90, false},
      {"@10:20", 10, 20, true},    {"5:2", 5, 2, false},         {"abc", 0, 0, false},
      {"10:abc", 10, 0, false},    {":5", 5, 0, false},          {"::5:6", 5, 6, false},
      {"1:2:3", 1, 0, false},      {"@", 0, 0, true},            {"~:", 0, kInf, false},
      {"@~:5", -kInf, 5, true},    {" 5", 0, 0, false},          {"1e2", 0, 100, false},
      {"+7.5:", 7.5, kInf, false}, {"-3:-1", -3, -1, false},     {"0x10", 0, 16, false},
  };
  for (const auto& c : cases) {
    const auto range = NagiosThreshold::parse(c.text);
    ASSERT_TRUE(range) << c.text;
    EXPECT_EQ(range->start, c.start) << c.text;
    EXPECT_EQ(range->end, c.end) << c.text;
    EXPECT_EQ(range->inside, c.inside) << c.text;
  }
  EXPECT_FALSE(NagiosThreshold::parse(""));
}

struct AlertCase {
  const char* text;
  double value;
  bool alerts;
};

// Without "@", a value alerts only strictly below start or above end, so the edges pass; with "@",
// both edges alert. "5:2" has start above end, so every value alerts, and "abc" is 0:0, so any
// nonzero value alerts.
TEST(NagiosThresholdTest, AlertRuleAtTheEdges) {
  const AlertCase cases[] = {
      {"@10:20", 10, true},  {"@10:20", 15, true},    {"@10:20", 20, true},
      {"@10:20", 9.99, false}, {"@10:20", 20.01, false}, {"~:90", 90.5, true},
      {"~:90", 90, false},   {"~:90", -5, false},     {"10:", 9.999, true},
      {"10:", 10, false},    {"10:", 1e300, false},   {"5:2", 3, true},
      {"5:2", 5, true},      {"5:2", 2, true},        {"abc", 0, false},
      {"abc", 0.1, true},    {"60", 80, true},        {"60", 60, false},
      {"100", 100, false},   {"60", -0.5, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NagiosThreshold::parse(c.text)->alerts(c.value), c.alerts)
        << c.text << " with " << c.value;
  }
}

}  // namespace
}  // namespace tarnwell
