/*
 * Checks mediumTimeFormat, which builds a time format from a locale's own conventions. The table
 * test pins the exact text for 22:11:12 in chosen locales. The sweep over every locale Qt knows
 * checks only the shape of the result: no brackets and no zone text, no double spaces, no dangling
 * separator at either end, at least six digits, and each of hours, minutes and seconds visible in
 * the text. Both tests format through mediumTime, which passes the derived format to
 * QLocale::toString.
 */
#include "dashboard/model/medium_time_format.h"

#include <gtest/gtest.h>

#include <QTime>
#include <algorithm>

namespace tarnwell {
namespace {

QString mediumTime(const QLocale& locale, QTime time) {
  return locale.toString(time, mediumTimeFormat(locale));
}

TEST(MediumTimeFormatTest, KeepsTheLocalesOrderSeparatorsAndDayPeriod) {
  const struct {
    const char* locale;
    QString text;
  } cases[] = {
      {"en_US", "10:11:12 PM"},
      {"de_DE", "22:11:12"},
      {"ca_ES", "22:11:12"},                                 // long style "H:mm:ss (t)"
      {"be_BY", "22:11:12"},                                 // "HH:mm:ss, t"
      {"eu_ES", "22:11:12"},                                 // "HH:mm:ss (t)"
      {"zh_TW", QString::fromUtf8("\u4e0b\u534810:11:12")},  // "Bh:mm:ss [t]"
      {"zh_HK", QString::fromUtf8("\u4e0b\u534810:11:12")},  // "t APh:mm:ss"
      {"fr_CA", "22 h 11 min 12 s"},
      {"da_DK", "22.11.12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // 22:11:12 is after noon, so 12-hour locales show 10 with a day period and 24-hour locales
    // show 22. The per-case notes give each locale's long format, whose zone part and its brackets
    // or comma must disappear.
    EXPECT_EQ(mediumTime(QLocale(c.locale), QTime(22, 11, 12)), c.text);
  }
  const QLocale albanian("sq_AL");
  // The expected text uses the locale's own PM text in upper case rather than a literal, so the
  // case does not depend on how Albanian locale data spells it.
  EXPECT_EQ(mediumTime(albanian, QTime(22, 11, 12)), "10:11:12 " + albanian.pmText().toUpper());
}

// Every locale: no brackets or zone left over, no separator left dangling at either end, and
// hours, minutes and seconds all shown in digits.
TEST(MediumTimeFormatTest, IsCleanInEveryLocale) {
  const QTime time(22, 11, 12);
  const auto locales =
      QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
  // Keeps the sweep from passing with nothing in it if matchingLocales returns far fewer locales
  // than expected.
  ASSERT_GT(locales.size(), 300);
  for (const QLocale& locale : locales) {
    SCOPED_TRACE(locale.name().toStdString() + " " +
                 locale.timeFormat(QLocale::LongFormat).toStdString());
    const QString text = mediumTime(locale, time);
    for (QChar c : QStringView(u"()[]{}\uff08\uff09\u3010\u3011")) EXPECT_FALSE(text.contains(c));
    // Formats the zone alone with "t" on a fixed date and looks for that text, so no form of the
    // zone name survives in the result.
    EXPECT_FALSE(text.contains(locale.toString(QDateTime(QDate(2025, 3, 1), time), "t")));
    EXPECT_FALSE(text.contains(QStringLiteral("  ")));
    ASSERT_FALSE(text.isEmpty());
    for (QChar end : {text.front(), text.back()}) {
      EXPECT_FALSE(end.isSpace() || QStringView(u",:;-\uff0c\u3001\u060c").contains(end))
          << text.toStdString();
    }
    // Some scripts have digits beyond the 16-bit range: count code points.
    const auto codePoints = text.toUcs4();
    // Six digits means two each for hours, minutes and seconds; both 22:11:12 and 10:11:12 have
    // six.
    EXPECT_GE(std::count_if(codePoints.begin(), codePoints.end(),
                            [](char32_t c) { return QChar::isDigit(c); }),
              6)
        << text.toStdString();
    // Changing one field at a time must change the text, which shows each field is really printed.
    // For example, minus 3600 seconds gives 21:11:12, which shows as 9 rather than 10 on a 12-hour
    // clock.
    EXPECT_NE(mediumTime(locale, time.addSecs(1)), text) << "seconds";
    EXPECT_NE(mediumTime(locale, time.addSecs(60)), text) << "minutes";
    EXPECT_NE(mediumTime(locale, time.addSecs(-3600)), text) << "hours";
  }
}

}  // namespace
}  // namespace tarnwell
