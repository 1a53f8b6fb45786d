// The dashboard's number formats: "%.1f"-style fixed notation exactly as the C library prints it
// in the C locale (exact ties round to even, -0.0 keeps its sign, "nan" and "inf"), whatever the
// process locale is.
#include <charconv>
#include <string>

#include "dashboard/model/dashboard_view_model.h"

namespace tarnwell {
namespace {

constexpr qint64 kKilobyte = 1024;
constexpr qint64 kMegabyte = kKilobyte * 1024;
constexpr qint64 kGigabyte = kMegabyte * 1024;
constexpr qint64 kTerabyte = kGigabyte * 1024;

// `value` with `decimals` digits after the point, then `suffix`.
QString fixed(double value, int decimals, const char* suffix) {
  char digits[400];  // the widest double in fixed notation has 309 integer digits
  const auto end =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  return QString::fromLatin1(digits, end.ptr - digits) + QLatin1String(suffix);
}

}  // namespace

QString DashboardViewModel::formatBytes(qint64 bytes) {
  const double value = static_cast<double>(bytes);
  if (bytes >= kTerabyte) return fixed(value / double(kTerabyte), 1, " TB");
  if (bytes >= kGigabyte) return fixed(value / double(kGigabyte), 1, " GB");
  if (bytes >= kMegabyte) return fixed(value / double(kMegabyte), 1, " MB");
  if (bytes >= kKilobyte) return fixed(value / double(kKilobyte), 1, " KB");
  return QString::number(bytes) + QStringLiteral(" bytes");
}

QString DashboardViewModel::formatPercentage(double percent) {
  if (percent > 0 && percent < 0.1) return QStringLiteral("<0.1%");
  return fixed(percent, 1, "%");
}

QString DashboardViewModel::formatEfficiency(double percent) { return fixed(percent, 2, "%"); }

QString DashboardViewModel::formatCachePressure(int percent) {
  return QString::number(percent) + QLatin1Char('%');
}

QString DashboardViewModel::formatThroughput(double gbps) {
  return fixed(gbps, gbps >= 1.0 ? 1 : 2, " Gbps");
}

}  // namespace tarnwell
