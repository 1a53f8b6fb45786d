#pragma once

#include <QString>
#include <QtGlobal>

namespace tarnwell {

// One traffic-destination row of the dashboard, identified by `key`.
struct TrafficDestinationItem {
  QString key;          // "Children", "Peers" or "EndUserDevices"
  QString displayName;
  qint64 totalBytes = 0;
  double percentage = 0;  // percent of the period's bytes served
  bool operator==(const TrafficDestinationItem&) const = default;
};

}  // namespace tarnwell
