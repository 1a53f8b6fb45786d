#include "platform/printable_name.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

TEST(PrintableName, ControlsBackslashesAndInvalidBytesAreEscaped) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"log.ndjson", "log.ndjson"},
      {"caf\xc3\xa9/\xe6\x97\xa5\xe8\xa8\x98.ndjson",
       "caf\xc3\xa9/\xe6\x97\xa5\xe8\xa8\x98.ndjson"},
      {"a\nb", "a\\nb"},
      {"tab\there", "tab\\there"},
      {"cr\r\x1b[2J", "cr\\x0D\\x1B[2J"},
      {"del\x7f", "del\\x7F"},
      {"next line \xc2\x85", "next line \\xC2\\x85"},  // U+0085 breaks lines too
      {"back\\slash", "back\\\\slash"},
      {"\xff\xfe", "\\xFF\\xFE"},
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
      {"cut \xe6\x97", "cut \\xE6\\x97"},
      {"invalid then ascii \xc2"
       "A",
       "invalid then ascii \\xC2A"},
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(printableName(test.name), test.shown);
  }
}

}  // namespace
}  // namespace tarnwell
