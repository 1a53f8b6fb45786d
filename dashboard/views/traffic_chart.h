#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "dashboard/model/dashboard_view_model.h"
#include "data/queries/metrics_repository.h"

namespace tarnwell {

using TrafficDataPoint = MetricsRepository::TrafficDataPoint;

// Bar width in points for n buckets: 600 / n, kept between 4 and 20; 8 when there are none.
[[nodiscard]] double trafficBarWidth(int bucketCount);
// Bucket indices that carry an x-axis label: every 4th for day and week, every 7th for month.
[[nodiscard]] QList<int> trafficXAxisIndices(int bucketCount, DashboardViewModel::Period period);
// "HH:mm" for a day, "MMM d" otherwise, in the local time zone and locale.
[[nodiscard]] QString trafficXAxisLabel(Instant date, DashboardViewModel::Period period);
// "MMM d", plus " HH–HH" with the bucket's local start and end hours for day and week.
[[nodiscard]] QString trafficTooltipTitle(const TrafficDataPoint& point,
                                          DashboardViewModel::Period period);

// The stacked cached / non-cached bar chart of one period, in GB of 2^30 bytes, drawn in its
// rounded frame with the hover rule and the tooltip.
class TrafficChart : public QWidget {
  Q_OBJECT

 public:
  explicit TrafficChart(QWidget* parent = nullptr);

  // Keeps the hovered index: while the pointer rests it follows the same bucket in the new data.
  void setData(QList<TrafficDataPoint> points, DashboardViewModel::Period period);
  [[nodiscard]] std::optional<int> selectedIndex() const { return selectedIndex_; }
  // Stores the hovered index as the proxy reports it, in range or not.
  void setSelectedIndex(std::optional<int> index);
  // The tooltip's texts when one shows, else empty.
  [[nodiscard]] QStringList tooltipTexts() const;
  // Where bucket i's bar is centred, in widget coordinates.
  [[nodiscard]] qreal barCentreX(int index) const;
  // The bars' area; the value axis is right of it, the date axis under it.
  [[nodiscard]] QRectF plotRect() const { return scale().plot; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct Scale {
    QRectF plot;
    double maxGb = 1;
    QList<double> ticks;
  };

  [[nodiscard]] QRectF overlayRect() const;
  [[nodiscard]] Scale scale() const;
  // As the public one, on a scale already worked out for this paint or event.
  [[nodiscard]] qreal barCentreX(const Scale& scale, int index) const;
  [[nodiscard]] std::optional<int> indexAt(qreal x) const;
  [[nodiscard]] bool hasHighlight() const;
  void paintGrid(QPainter& painter, const Scale& scale) const;
  void paintBars(QPainter& painter, const Scale& scale) const;
  void paintXLabels(QPainter& painter, const Scale& scale) const;
  void paintTooltip(QPainter& painter, const Scale& scale) const;

  QList<TrafficDataPoint> points_;
  DashboardViewModel::Period period_ = DashboardViewModel::Period::week;
  std::optional<int> selectedIndex_;
};

}  // namespace tarnwell
