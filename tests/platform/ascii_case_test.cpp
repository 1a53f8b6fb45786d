#include "platform/ascii_case.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tarnwell {
namespace {

TEST(AsciiCase, PrefixIgnoresAsciiCaseOnly) {
  struct Case {
    std::string_view text;
    std::string_view lowerPrefix;
    bool starts;
  };
  const Case cases[] = {
      {"Basic dXNlcjpwYXNz", "basic ", true},
      {"BASIC x", "basic ", true},
      {"iPhone14,2", "iphone", true},
      {"ipa", "ipad", false},                    // shorter than the prefix
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9", false},  // É is not é: only A-Z fold
      {"Bearer x", "basic ", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(startsWithIgnoringAsciiCase(c.text, c.lowerPrefix), c.starts)
        << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace tarnwell
