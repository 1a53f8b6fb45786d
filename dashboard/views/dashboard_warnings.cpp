#include "dashboard/views/dashboard_warnings.h"

#include "dashboard/model/dashboard_view_model.h"
#include "ui/design_colors.h"

namespace tarnwell {

namespace {

struct Levels {
  bool enabled;
  double value;
  double warning;
  double critical;
};

std::optional<DashboardWarning> thresholdWarning(const Levels& levels, const QString& criticalText,
                                                 const QString& warningText, const QUrl& action) {
  if (!levels.enabled) return std::nullopt;
  if (levels.value >= levels.critical)
    return DashboardWarning{criticalText, Design::Colors::systemRed(), action};
  if (levels.value >= levels.warning)
    return DashboardWarning{warningText, Design::Colors::systemOrange(), action};
  return std::nullopt;
}

}  // namespace

QUrl sharingSettingsUrl() {
  return QUrl(QStringLiteral("x-apple.systempreferences:com.apple.Sharing-Settings.extension"));
}

QUrl fullDiskAccessSettingsUrl() {
  return QUrl(
      QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
}

bool isSettingsPane(const QUrl& url) { return url.scheme() == sharingSettingsUrl().scheme(); }

QUrl contentCachingGuideUrl() {
  return QUrl(QStringLiteral(
      "https://support.apple.com/guide/deployment/intro-to-content-caching-depde72e125f/web"));
}

std::optional<DashboardWarning> cachePressureWarning(const DashboardViewModel& model) {
  return thresholdWarning({model.pressureEnabled(), static_cast<double>(model.cachePressure()),
                           model.pressureWarning(), model.pressureCritical()},
                          QStringLiteral("Cache at capacity"),
                          QStringLiteral("Cache near capacity"), sharingSettingsUrl());
}

std::optional<DashboardWarning> peakThroughputWarning(const DashboardViewModel& model) {
  return thresholdWarning({model.throughputEnabled(), model.peakThroughput(),
                           model.throughputWarning(), model.throughputCritical()},
                          QStringLiteral("Link saturated"), QStringLiteral("Link near saturation"),
                          contentCachingGuideUrl());
}

}  // namespace tarnwell
