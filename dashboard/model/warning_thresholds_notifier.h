#pragma once

#include <QObject>

namespace tarnwell {

// The process-wide "warning thresholds changed" notification: the settings window posts it after
// a threshold change and the main dashboard model reloads its thresholds.
class WarningThresholdsNotifier : public QObject {
  Q_OBJECT

 public:
  [[nodiscard]] static WarningThresholdsNotifier& instance();
  void post() { emit warningThresholdsChanged(); }

 signals:
  void warningThresholdsChanged();

 private:
  WarningThresholdsNotifier() = default;
};

}  // namespace tarnwell
