#include "dashboard/views/dashboard_warnings.h"

#include "dashboard/model/dashboard_view_model.h"
#include "ui/design_colors.h"
#include "ui/help_links.h"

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

QUrl contentCachingGuideUrl() { return help_links::contentCachingOverview(); }

std::optional<DashboardWarning> cachePressureWarning(const DashboardViewModel& model) {
  const WarningThresholds levels = model.warningThresholds();
  return thresholdWarning({levels.pressureEnabled, static_cast<double>(model.cachePressure()),
                           levels.pressureWarning, levels.pressureCritical},
                          QStringLiteral("Cache at capacity"),
                          QStringLiteral("Cache near capacity"), sharingSettingsUrl());
}

std::optional<DashboardWarning> peakThroughputWarning(const DashboardViewModel& model) {
  const WarningThresholds levels = model.warningThresholds();
  return thresholdWarning({levels.throughputEnabled, model.peakThroughput(),
                           levels.throughputWarning, levels.throughputCritical},
                          QStringLiteral("Link saturated"), QStringLiteral("Link near saturation"),
                          contentCachingGuideUrl());
}

}  // namespace tarnwell
