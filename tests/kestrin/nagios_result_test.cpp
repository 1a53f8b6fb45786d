/*
 * Tests the Nagios plugin output format. PerfData::formatted joins label, value and unit with the
 * semicolon-separated thresholds and limits, and formatCheckLine writes the status word, message
 * and items as one line. Host and threshold texts are rewritten so they cannot add a line, a
 * second pipe or an extra performance item.
 */
#include "kestrin/nagios_result.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

// Empty fields keep their semicolons while a later field is set, so positions hold; "5;;;0" keeps
// the minimum in fourth place. Only semicolons after the last set field are dropped.
TEST(PerfDataTest, DropsOnlyTrailingSemicolons) {
  const struct {
    PerfData item;
    const char* text;
  } cases[] = {
      {{"bytes_purged", "0", "c", "", "", "", ""}, "bytes_purged=0c"},
      {{"efficiency", "65.0", "%", "70:", "50:", "0", "100"}, "efficiency=65.0%;70:;50:;0;100"},
      {{"rejected", "0", "", "1", "10", "0", ""}, "rejected=0;1;10;0"},
      {{"throughput_bps", "5", "", "", "", "0", ""}, "throughput_bps=5;;;0"},
      {{"pressure", "80", "%", "", "100", "", ""}, "pressure=80%;;100"},
      {{"x", "", "", "", "", "", ""}, "x="},
  };
  for (const auto& c : cases) EXPECT_EQ(c.item.formatted(), c.text);
}

TEST(CheckLineTest, WordMessageAndItemsJoinedBySpace) {
  // With no performance items, no " | " separator is written.
  EXPECT_EQ(formatCheckLine({NagiosStatus::unknown, "Failed to read metrics: boom", {}}),
            "UNKNOWN - Failed to read metrics: boom\n");
  EXPECT_EQ(formatCheckLine({NagiosStatus::critical,
                             "mini: cache pressure 100%",
                             {{"pressure", "100", "%", "60", "80", "0", "100"},
                              {"bytes_purged", "7", "c", "", "", "", ""}}}),
            "CRITICAL - mini: cache pressure 100% | pressure=100%;60;80;0;100 bytes_purged=7c\n");
  EXPECT_STREQ(statusWord(NagiosStatus::ok), "OK");
  EXPECT_STREQ(statusWord(NagiosStatus::warning), "WARNING");
}

// In the message, a pipe becomes a slash and each CR or LF becomes a space. In thresholds, a pipe
// becomes a slash and any whitespace, newline included, becomes an underscore, so "\t9\v" turns
// into "_9_".
TEST(CheckLineTest, HostAndThresholdTextsCannotBreakTheOneLine) {
  const struct {
    CheckResult result;
    const char* line;
  } cases[] = {
      {{NagiosStatus::ok, "Lab | Mac\r\n: no rejected requests", {}},
       "OK - Lab / Mac  : no rejected requests\n"},
      {{NagiosStatus::warning,
        "mini: cache pressure 80%",
        {{"pressure", "80", "%", "60\n|x", "1|0", "0", "100"}}},
       "WARNING - mini: cache pressure 80% | pressure=80%;60_/x;1/0;0;100\n"},
      // Whitespace in a threshold would begin a performance-data item of its own.
      {{NagiosStatus::ok,
        "mini: cache pressure 10%",
        {{"pressure", "10", "%", "60 injected=999;1;2", "\t9\v", "0", "100"},
         {"b", "1", "c", "", "", "", ""}}},
       "OK - mini: cache pressure 10% | pressure=10%;60_injected=999;1;2;_9_;0;100 b=1c\n"},
      {{NagiosStatus::unknown, "Failed to read metrics: a\nb", {}},
       "UNKNOWN - Failed to read metrics: a b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatCheckLine(c.result), c.line);
}

}  // namespace
}  // namespace tarnwell
