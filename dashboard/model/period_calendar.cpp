#include "dashboard/model/period_calendar.h"

#include <QTimeZone>

namespace tarnwell::period_calendar {
namespace {

QDate utcDate(const QDateTime& date) { return date.toUTC().date(); }

QDateTime utcMidnight(QDate day) { return QDateTime(day, QTime(0, 0), QTimeZone::utc()); }

}  // namespace

QDateTime startOf(Period period, const QDateTime& date) {
  if (!date.isValid()) return date;
  const QDate day = utcDate(date);
  switch (period) {
    case Period::day:
      return utcMidnight(day);
    case Period::week:
      return utcMidnight(day.addDays(1 - day.dayOfWeek()));
    case Period::month:
      return utcMidnight(QDate(day.year(), day.month(), 1));
  }
  return date;
}

QDateTime add(Period period, const QDateTime& date, int count) {
  if (!date.isValid()) return date;
  const QDateTime utc = date.toUTC();
  switch (period) {
    case Period::day:
      return utc.addDays(count);
    case Period::week:
      return utc.addDays(7 * qint64{count});
    case Period::month:
      return utc.addMonths(count);
  }
  return date;
}

std::optional<int> daysInMonth(const QDateTime& date) {
  if (!date.isValid()) return std::nullopt;
  return utcDate(date).daysInMonth();
}

QString title(Period period, const QDateTime& periodStart, const QLocale& locale) {
  const QDate first = utcDate(periodStart);
  switch (period) {
    case Period::day:
      return locale.toString(first, QStringLiteral("MMM d, yyyy"));
    case Period::week: {
      const QDate last = first.addDays(6);
      const QString lastFormat =
          last.month() == first.month() ? QStringLiteral("d, yyyy") : QStringLiteral("MMM d, yyyy");
      return locale.toString(first, QStringLiteral("MMM d")) + QChar(0x2013) +
             locale.toString(last, lastFormat);
    }
    case Period::month:
      return locale.toString(first, QStringLiteral("MMMM yyyy"));
  }
  return {};
}

}  // namespace tarnwell::period_calendar
