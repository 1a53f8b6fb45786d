#include "dashboard/model/warning_thresholds_notifier.h"

namespace tarnwell {

WarningThresholdsNotifier& WarningThresholdsNotifier::instance() {
  static WarningThresholdsNotifier notifier;
  return notifier;
}

}  // namespace tarnwell
