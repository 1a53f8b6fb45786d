#include "platform/printable_name.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

// The invalid-then-ASCII case shows that only the byte that breaks a sequence is escaped and the
// next byte is read afresh. The last case shows that characters right next to the escaped ranges
// pass unchanged.
TEST(PrintableName, ControlsSeparatorsDirectionMarksAndInvalidBytesAreEscaped) {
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
      {"line\xe2\x80\xa8paragraph\xe2\x80\xa9", "line\\u2028paragraph\\u2029"},
      {"\xe2\x80\xae"
       "elif.exe",
       "\\u202Eelif.exe"},  // would read "exe.file"
      {"marks \xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "marks \\u200E\\u200F\\u061C"},
      {"embed \xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "embed \\u202A\\u202B\\u202C\\u202D"},
      {"isolate \xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
       "isolate \\u2066\\u2067\\u2068\\u2069"},
      // Neighbours of those ranges stay: a zero-width joiner, an en dash, a word joiner.
      {"\xe2\x80\x8d\xe2\x80\x93\xe2\x81\xa0", "\xe2\x80\x8d\xe2\x80\x93\xe2\x81\xa0"},
  };
  // Expected strings are compared byte for byte, so the escape style and letter case are both part
  // of the contract.
  for (const auto& test : cases) {
    EXPECT_EQ(printableName(test.name), test.shown);
  }
}

}  // namespace
}  // namespace tarnwell
