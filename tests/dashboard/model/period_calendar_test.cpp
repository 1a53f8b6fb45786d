/*
 * Checks period_calendar against UTC dates. startOf cuts a date to the start of its day, its
 * Monday-based week or its month, add steps whole periods with month ends clamped, daysInMonth
 * counts the days of a month, and title names a period for a locale. The bounds of a period are
 * startOf followed by add(period, start, 1), and the title is always taken from that start. The
 * cases cover weeks that cross a year end, ISO week 53, leap February, month clamping and a local
 * zone that is not UTC.
 */
#include "dashboard/model/period_calendar.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

#include "tests/dashboard/model/model_environment.h"

namespace tarnwell {
namespace {

using Period = DashboardViewModel::Period;
using testing::utc;

// A fixed locale, so the expected titles do not depend on the machine's settings.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

TEST(PeriodCalendarTest, BoundsAndTitlesOfPeriods) {
  const struct {
    const char* name;
    Period period;
    QDateTime date;
    QDateTime start;
    QDateTime end;
    const char* title;
  } cases[] = {
      {"day", Period::day, utc(2025, 3, 6, 4), utc(2025, 3, 6), utc(2025, 3, 7), "Mar 6, 2025"},
      {"week across the year", Period::week, utc(2025, 1, 1, 12), utc(2024, 12, 30),
       utc(2025, 1, 6), "Dec 30\u2013Jan 5, 2025"},
      {"ISO week 53", Period::week, utc(2021, 1, 3, 23, 59), utc(2020, 12, 28), utc(2021, 1, 4),
       "Dec 28\u2013Jan 3, 2021"},
      {"week in one month", Period::week, utc(2025, 3, 5), utc(2025, 3, 3), utc(2025, 3, 10),
       "Mar 3\u20139, 2025"},
      {"week starting on its Monday", Period::week, utc(2025, 3, 3), utc(2025, 3, 3),
       utc(2025, 3, 10), "Mar 3\u20139, 2025"},
      {"leap February", Period::month, utc(2024, 2, 10), utc(2024, 2, 1), utc(2024, 3, 1),
       "February 2024"},
      {"December", Period::month, utc(2024, 12, 31, 23), utc(2024, 12, 1), utc(2025, 1, 1),
       "December 2024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For example, 1 January 2025 is a Wednesday, so its week starts on Monday 30 December 2024
    // and ends before Monday 6 January. Its title spans two months and shows only the year 2025.
    const QDateTime start = period_calendar::startOf(c.period, c.date);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(period_calendar::add(c.period, start, 1), c.end);
    // The title is built from the computed start, not from the date passed in.
    EXPECT_EQ(period_calendar::title(c.period, start, kEnglish), QString::fromUtf8(c.title));
  }
}

TEST(PeriodCalendarTest, MonthLengths) {
  EXPECT_EQ(period_calendar::daysInMonth(utc(2024, 2, 1)), 29);
  EXPECT_EQ(period_calendar::daysInMonth(utc(2025, 2, 1)), 28);
  EXPECT_EQ(period_calendar::daysInMonth(utc(2025, 4, 1)), 30);
  // A date late on the 31st still counts as January.
  EXPECT_EQ(period_calendar::daysInMonth(utc(2025, 1, 31, 23)), 31);
  // An invalid QDateTime gives nullopt instead of a day count.
  EXPECT_EQ(period_calendar::daysInMonth(QDateTime()), std::nullopt);
}

TEST(PeriodCalendarTest, CalendarAdditionKeepsTheTimeAndClampsMonths) {
  // 31 January plus one month clamps to 28 February and keeps 15:30. 31 March 2024 minus one month
  // lands on 29 February of that leap year.
  EXPECT_EQ(period_calendar::add(Period::month, utc(2025, 1, 31, 15, 30), 1),
            utc(2025, 2, 28, 15, 30));
  EXPECT_EQ(period_calendar::add(Period::month, utc(2024, 3, 31, 8), -1), utc(2024, 2, 29, 8));
  // A week step crosses the year end and keeps the hour.
  EXPECT_EQ(period_calendar::add(Period::week, utc(2025, 12, 29, 1), 1), utc(2026, 1, 5, 1));
  EXPECT_EQ(period_calendar::add(Period::day, utc(2024, 2, 28, 23), 1), utc(2024, 2, 29, 23));
}

// A user eight hours behind UTC, at 20:00 local time on 5 March 2025, sees 6 March.
TEST(PeriodCalendarTest, PeriodsAreInUtcWhateverTheLocalZone) {
  // The time zone is set only for this scope and is put back when the test ends, so other tests
  // keep their own zone.
  const testing::ScopedTimeZone zone("America/Los_Angeles");
  const QDateTime localEvening(QDate(2025, 3, 5), QTime(20, 0), Qt::LocalTime);
  // 20:00 at eight hours behind UTC is 04:00 UTC on the next day. startOf must convert to UTC
  // before cutting to the day, or it would give 5 March.
  ASSERT_EQ(localEvening.toUTC(), utc(2025, 3, 6, 4));
  const QDateTime start = period_calendar::startOf(Period::day, localEvening);
  EXPECT_EQ(start, utc(2025, 3, 6));
  EXPECT_EQ(period_calendar::add(Period::day, start, 1), utc(2025, 3, 7));
  EXPECT_EQ(period_calendar::title(Period::day, start, kEnglish), "Mar 6, 2025");
}

TEST(PeriodCalendarTest, TitlesFollowTheLocale) {
  const QLocale german(QLocale::German, QLocale::Germany);
  EXPECT_EQ(period_calendar::title(Period::month, utc(2024, 2, 1), german), "Februar 2024");
}

}  // namespace
}  // namespace tarnwell
