#pragma once

#include <QColor>
#include <QString>
#include <QUrl>
#include <optional>

namespace tarnwell {

class DashboardViewModel;

// A KPI card's warning: its text and colour, and the address its badge opens, if any.
struct DashboardWarning {
  QString text;
  QColor color;
  std::optional<QUrl> action;
};

// Addresses the page opens. The settings panes are named by their identifiers.
[[nodiscard]] QUrl sharingSettingsUrl();
[[nodiscard]] QUrl fullDiskAccessSettingsUrl();
[[nodiscard]] QUrl contentCachingGuideUrl();
// Whether `url` names a system settings pane. This system has none, so nothing opens them.
[[nodiscard]] bool isSettingsPane(const QUrl& url);

// At or above critical gives the critical warning, else at or above warning the lesser one;
// nothing while the switch is off.
[[nodiscard]] std::optional<DashboardWarning> cachePressureWarning(const DashboardViewModel& model);
[[nodiscard]] std::optional<DashboardWarning> peakThroughputWarning(
    const DashboardViewModel& model);

}  // namespace tarnwell
