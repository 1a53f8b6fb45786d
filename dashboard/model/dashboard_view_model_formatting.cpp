// The dashboard's number formats. QString::asprintf formats in the C locale whatever the
// process locale is, as the figures' fixed formats expect.
#include "dashboard/model/dashboard_view_model.h"

namespace tarnwell {
namespace {

constexpr qint64 kKilobyte = 1024;
constexpr qint64 kMegabyte = kKilobyte * 1024;
constexpr qint64 kGigabyte = kMegabyte * 1024;
constexpr qint64 kTerabyte = kGigabyte * 1024;

}  // namespace

QString DashboardViewModel::formatBytes(qint64 bytes) {
  const double value = static_cast<double>(bytes);
  if (bytes >= kTerabyte) return QString::asprintf("%.1f TB", value / double(kTerabyte));
  if (bytes >= kGigabyte) return QString::asprintf("%.1f GB", value / double(kGigabyte));
  if (bytes >= kMegabyte) return QString::asprintf("%.1f MB", value / double(kMegabyte));
  if (bytes >= kKilobyte) return QString::asprintf("%.1f KB", value / double(kKilobyte));
  return QString::number(bytes) + QStringLiteral(" bytes");
}

QString DashboardViewModel::formatPercentage(double percent) {
  if (percent > 0 && percent < 0.1) return QStringLiteral("<0.1%");
  return QString::asprintf("%.1f%%", percent);
}

QString DashboardViewModel::formatEfficiency(double percent) {
  return QString::asprintf("%.2f%%", percent);
}

QString DashboardViewModel::formatCachePressure(int percent) {
  return QString::number(percent) + QLatin1Char('%');
}

QString DashboardViewModel::formatThroughput(double gbps) {
  return QString::asprintf(gbps >= 1.0 ? "%.1f Gbps" : "%.2f Gbps", gbps);
}

}  // namespace tarnwell
