#pragma once

namespace tarnwell {

enum class ChartPeriod { day, week, month };

}  // namespace tarnwell
