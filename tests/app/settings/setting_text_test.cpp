#include "app/settings/setting_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace tarnwell {
namespace {

constexpr std::array<int, 5> kOptions = {5, 10, 15, 30, 60};

TEST(ChooseImportInterval, NearestOptionTable) {
  struct Case {
    std::optional<std::string> stored;
    int minutes;
    bool rewrite;
  };
  const Case cases[] = {
      {"60", 60, false},
      {"15", 15, false},
      {std::nullopt, 60, false},
      {"", 60, false},
      {"abc", 60, false},
      {"2", 60, true},
      {"1", 60, true},
      {"24", 60, true},
      {"45", 30, true},
      {"25", 30, true},
      {"100", 60, true},
      {"0", 5, true},
      {"-3", 5, true},
      {"+10", 10, false},
      {" 15", 60, false},
      {"15 ", 60, false},
      {"9223372036854775807", 60, true},
      {"-9223372036854775808", 5, true},
      {"9223372036854775808", 60, false},
  };
  for (const Case& c : cases) {
    const IntervalChoice choice = chooseImportInterval(c.stored, kOptions);
    EXPECT_EQ(choice.minutes, c.minutes) << c.stored.value_or("<missing>");
    EXPECT_EQ(choice.rewrite, c.rewrite) << c.stored.value_or("<missing>");
  }
}

TEST(ChooseImportInterval, NoOptionsGiveSixty) {
  EXPECT_EQ(chooseImportInterval("5", {}).minutes, 60);
}

TEST(LevelTexts, WholeNumbersAndGigabits) {
  EXPECT_EQ(wholeNumberText(60.5), "60");
  EXPECT_EQ(wholeNumberText(-0.5), "0");
  EXPECT_EQ(wholeNumberText(-7.9), "-7");
  EXPECT_EQ(wholeNumberText(-9223372036854775808.0), "-9223372036854775808");
  EXPECT_FALSE(wholeNumberText(9223372036854775808.0));
  EXPECT_FALSE(wholeNumberText(std::nan("")));
  EXPECT_FALSE(wholeNumberText(INFINITY));

  EXPECT_EQ(gigabitText(0.6), "0.6");
  EXPECT_EQ(gigabitText(6.0), "6.0");
  EXPECT_EQ(gigabitText(10.0), "10.0");
  EXPECT_EQ(gigabitText(6 * 1.0 / 10), "0.6");
  EXPECT_EQ(gigabitText(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(gigabitText(1e300), "1e+300");
  EXPECT_FALSE(gigabitText(std::nan("")));
  EXPECT_FALSE(gigabitText(-INFINITY));
}

TEST(CleanPortText, Table) {
  struct Case {
    QString typed;
    QString port;
  };
  const Case cases[] = {
      {"8080", "8080"},
      {"80a", "80"},
      {"0", "1"},
      {"99999", "65535"},
      {"", "9120"},
      {"abc", "9120"},
      {"-80", "80"},
      {QString::fromUtf8("\xd9\xa8\xd9\xa0"), "9120"},  // Arabic-Indic 80
      {QString::fromUtf8("8\xd9\xa0"), "9120"},         // ASCII and Arabic-Indic mixed
      {QString(30, u'9'), "9120"},
      {"9223372036854775807", "65535"},
      {"00443", "443"},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanPortText(c.typed), c.port) << c.typed.toStdString();
}

}  // namespace
}  // namespace tarnwell
