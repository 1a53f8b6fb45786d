#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

#include "dashboard/model/period.h"

namespace tarnwell::period_calendar {

// The ISO 8601 calendar in UTC: days from 00:00 UTC, weeks from Monday 00:00 UTC, months.

// First instant of the day, ISO week or month that holds `date`.
[[nodiscard]] QDateTime startOf(Period period, const QDateTime& date);

// `date` moved by `count` periods by calendar addition: the time of day is kept and a month step
// clamps to the last day of a shorter month. An invalid date comes back unchanged.
[[nodiscard]] QDateTime add(Period period, const QDateTime& date, int count);

// Days of the UTC month that holds `date` (28 to 31); nothing for an invalid date.
[[nodiscard]] std::optional<int> daysInMonth(const QDateTime& date);

// "Mar 6, 2025", "Dec 30–Jan 5, 2025", "Mar 3–9, 2025" or "February 2024", in `locale`.
[[nodiscard]] QString title(Period period, const QDateTime& periodStart, const QLocale& locale);

}  // namespace tarnwell::period_calendar
