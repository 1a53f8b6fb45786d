#pragma once

#include <QObject>

// The span of time the dashboard shows at once; in a namespace of its own so that the calendar
// rules can name it without the view model, and with its meta-object so that Qt knows its keys.
namespace tarnwell::dashboard_period {
Q_NAMESPACE

enum class Period { day, week, month };
Q_ENUM_NS(Period)

}  // namespace tarnwell::dashboard_period

namespace tarnwell {
using Period = dashboard_period::Period;
}  // namespace tarnwell
