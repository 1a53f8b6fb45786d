#pragma once

#include <QString>
#include <QWidget>

#include "dashboard/views/traffic_chart.h"

class QLabel;

namespace tarnwell {

class RoundedBox;

// The traffic section: the chart title with the two-entry legend over the chart, or over an
// empty-state box when there are no buckets.
class TrafficSection : public QWidget {
  Q_OBJECT

 public:
  explicit TrafficSection(QWidget* parent = nullptr);

  void setData(const QString& title, QList<TrafficDataPoint> points, DashboardViewModel::Period period);
  [[nodiscard]] TrafficChart* chart() const { return chart_; }
  [[nodiscard]] bool isEmptyStateShown() const;

 private:
  QLabel* title_;
  TrafficChart* chart_;
  RoundedBox* emptyBox_;
};

}  // namespace tarnwell
