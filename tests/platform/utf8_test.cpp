#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tarnwell {
namespace {

TEST(Utf8, WellFormedOnly) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xc3\xa9", true},
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF, the last code point
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong in three bytes
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"ok\xe2\x82", false},        // cut short at the end
      {"\x80", false},              // a continuation byte alone
      {"\xc3\x28", false},          // lead byte without its continuation
      {"\xf5\x80\x80\x80", false},  // no lead byte is this high
  };
  for (const Case& c : cases)
    EXPECT_EQ(isValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Utf8, DecodesTheFirstSequence) {
  const Utf8CodePoint euro = decodeUtf8("\xe2\x82\xac rest");
  EXPECT_EQ(euro.length, 3u);
  EXPECT_EQ(euro.value, 0x20acu);
  EXPECT_EQ(decodeUtf8("\xe2\x82").length, 0u);
}

}  // namespace
}  // namespace tarnwell
