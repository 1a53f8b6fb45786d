#pragma once

#include <QLocale>
#include <QString>

namespace tarnwell {

// A QLocale time format of the locale's medium style: hours, minutes and seconds in the locale's
// own order and separators, with its day-period marker where it has one, and no time zone.
[[nodiscard]] QString mediumTimeFormat(const QLocale& locale);

}  // namespace tarnwell
