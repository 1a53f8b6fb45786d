#include "dashboard/views/traffic_chart.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/floating_tip.h"

namespace tarnwell {

namespace {

constexpr double kBytesPerGb = 1073741824.0;
constexpr qreal kPadSide = 32;
constexpr qreal kPadTop = 40;
constexpr qreal kPadBottom = 20;
constexpr qreal kChartHeight = 195;
constexpr qreal kRangeEndPadding = 40;
constexpr qreal kFrameRadius = 14;
constexpr qreal kAxisGap = 6;
constexpr qreal kLabelStrip = 22;
constexpr qreal kTooltipEdge = 60;
constexpr qreal kTooltipCentreY = 30;
constexpr int kTooltipPadding = 8;

QDateTime localTime(Instant instant) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms);
}

double gb(int64_t bytes) { return static_cast<double>(bytes) / kBytesPerGb; }

double cachedGb(const TrafficDataPoint& point) { return gb(point.bytesFromCache); }

double nonCachedGb(const TrafficDataPoint& point) {
  return gb(point.bytesFromOrigin) + gb(point.bytesFromPeers);
}

// Round tick steps of 1, 2, 2.5 or 5 times a power of ten, about four of them.
QList<double> niceTicks(double maxValue) {
  if (!(maxValue > 0)) return {0, 0.25, 0.5, 0.75, 1};
  const double rough = maxValue / 4;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power * 5;
  for (double factor : {1.0, 2.0, 2.5, 5.0}) {
    if (power * factor >= rough) {
      step = power * factor;
      break;
    }
  }
  QList<double> ticks;
  const int count = static_cast<int>(std::ceil(maxValue / step - 1e-9));
  for (int i = 0; i <= count; ++i) ticks << i * step;
  return ticks;
}

QString tickLabel(double value) { return QLocale().toString(value, 'g', 6); }

QFont tooltipTitleFont() { return Design::font(11, QFont::DemiBold); }

// The baseline that centres a line of text on `centreY`.
qreal baselineCentredOn(qreal centreY, const QFontMetricsF& metrics) {
  return centreY + (metrics.ascent() - metrics.descent()) / 2;
}

}  // namespace

double trafficBarWidth(int bucketCount) {
  if (bucketCount <= 0) return 8;
  return std::max(4.0, std::min(20.0, 600.0 / bucketCount));
}

QList<int> trafficXAxisIndices(int bucketCount, DashboardViewModel::Period period) {
  const int step = period == DashboardViewModel::Period::month ? 7 : 4;
  QList<int> indices;
  for (int i = 0; i < bucketCount; i += step) indices << i;
  return indices;
}

QString trafficXAxisLabel(Instant date, DashboardViewModel::Period period) {
  const QString pattern =
      period == DashboardViewModel::Period::day ? QStringLiteral("HH:mm") : QStringLiteral("MMM d");
  return QLocale().toString(localTime(date), pattern);
}

QString trafficTooltipTitle(const TrafficDataPoint& point, DashboardViewModel::Period period) {
  const QDateTime start = localTime(point.date);
  QString title = QLocale().toString(start, QStringLiteral("MMM d"));
  if (period == DashboardViewModel::Period::month) return title;
  const int hour = start.time().hour();
  const int span = period == DashboardViewModel::Period::day ? 1 : 6;
  return title + QStringLiteral(" %1\u2013%2")
                     .arg(hour, 2, 10, QLatin1Char('0'))
                     .arg((hour + span) % 24, 2, 10, QLatin1Char('0'));
}

TrafficChart::TrafficChart(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(static_cast<int>(kPadTop + kChartHeight + kPadBottom));
}

QSize TrafficChart::sizeHint() const { return {800, height()}; }

QSize TrafficChart::minimumSizeHint() const { return {300, height()}; }

void TrafficChart::setData(QList<TrafficDataPoint> points, DashboardViewModel::Period period) {
  points_ = std::move(points);
  period_ = period;
  update();
}

void TrafficChart::setSelectedIndex(std::optional<int> index) {
  if (index == selectedIndex_) return;
  selectedIndex_ = index;
  update();
}

QRectF TrafficChart::overlayRect() const {
  return {kPadSide, kPadTop, width() - 2 * kPadSide, kChartHeight};
}

TrafficChart::Scale TrafficChart::scale() const {
  Scale result;
  double maxGb = 0;
  for (const auto& point : points_) maxGb = std::max(maxGb, cachedGb(point) + nonCachedGb(point));
  result.ticks = niceTicks(maxGb);
  result.maxGb = result.ticks.back();
  const QFontMetricsF metrics(Design::font(11));
  qreal labelWidth = 0;
  for (double tick : result.ticks) {
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(tickLabel(tick)));
  }
  const QRectF overlay = overlayRect();
  result.plot = overlay.adjusted(0, 0, -(labelWidth + kAxisGap), -kLabelStrip);
  return result;
}

qreal TrafficChart::barCentreX(int index) const { return barCentreX(scale(), index); }

qreal TrafficChart::barCentreX(const Scale& scale, int index) const {
  const QRectF& plot = scale.plot;
  const int n = static_cast<int>(points_.size());
  const qreal step = (plot.width() - kRangeEndPadding) / std::max(1, n - 1);
  return plot.left() + index * step;
}

std::optional<int> TrafficChart::indexAt(qreal x) const {
  if (points_.empty()) return std::nullopt;
  const Scale s = scale();
  const qreal first = barCentreX(s, 0);
  const qreal step = barCentreX(s, 1) - first;
  if (!(step > 0)) return std::nullopt;
  return static_cast<int>(std::lround((x - first) / step));
}

bool TrafficChart::hasHighlight() const {
  const int n = static_cast<int>(points_.size());
  return selectedIndex_ && *selectedIndex_ >= 0 && *selectedIndex_ < n &&
         points_[*selectedIndex_].bytesTotal >= 1;
}

QStringList TrafficChart::tooltipTexts() const {
  if (!hasHighlight()) return {};
  const TrafficDataPoint& point = points_[*selectedIndex_];
  return {trafficTooltipTitle(point, period_),
          QStringLiteral("Served: %1 GB").arg(gb(point.bytesTotal), 0, 'f', 1),
          QStringLiteral("Cached: %1 GB").arg(gb(point.bytesFromCache), 0, 'f', 1)};
}

void TrafficChart::mouseMoveEvent(QMouseEvent* event) {
  if (!overlayRect().contains(event->position())) {
    setSelectedIndex(std::nullopt);
    return;
  }
  setSelectedIndex(indexAt(event->position().x()));
}

void TrafficChart::leaveEvent(QEvent*) { setSelectedIndex(std::nullopt); }

void TrafficChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Design::Colors::fillQuaternary().color());
  painter.drawRoundedRect(QRectF(rect()), kFrameRadius, kFrameRadius);
  const Scale s = scale();
  paintGrid(painter, s);
  paintBars(painter, s);
  paintXLabels(painter, s);
  if (hasHighlight()) {
    const qreal x = barCentreX(s, *selectedIndex_);
    painter.fillRect(QRectF(x - 0.5, s.plot.top(), 1, s.plot.height()),
                     Design::Colors::shade(0.15));
    paintTooltip(painter, s);
  }
}

void TrafficChart::paintGrid(QPainter& painter, const Scale& s) const {
  const QFont font = Design::font(11);
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  for (double tick : s.ticks) {
    const qreal y = s.plot.bottom() - s.plot.height() * tick / s.maxGb;
    painter.setPen(QPen(Design::Colors::shade(0.1), 0.5));
    painter.drawLine(QPointF(s.plot.left(), y), QPointF(s.plot.right(), y));
    painter.setPen(Design::Colors::labelSecondary());
    painter.drawText(QPointF(s.plot.right() + kAxisGap, baselineCentredOn(y, metrics)),
                     tickLabel(tick));
  }
}

void TrafficChart::paintBars(QPainter& painter, const Scale& s) const {
  const qreal width = trafficBarWidth(static_cast<int>(points_.size()));
  const qreal perGb = s.plot.height() / s.maxGb;
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < static_cast<int>(points_.size()); ++i) {
    const qreal x = barCentreX(s, i) - width / 2;
    const qreal cached = cachedGb(points_[i]) * perGb;
    const qreal nonCached = nonCachedGb(points_[i]) * perGb;
    painter.fillRect(QRectF(x, s.plot.bottom() - cached, width, cached),
                     Design::Colors::chartCached());
    painter.fillRect(QRectF(x, s.plot.bottom() - cached - nonCached, width, nonCached),
                     Design::Colors::chartNonCached());
  }
}

void TrafficChart::paintXLabels(QPainter& painter, const Scale& s) const {
  const QFont font = Design::font(11);
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  const qreal rowTop = s.plot.bottom() + 4;
  const qreal rowHeight = std::max<qreal>(7, metrics.height());
  const qreal centreY = rowTop + rowHeight / 2;
  const int n = static_cast<int>(points_.size());
  for (int index : trafficXAxisIndices(n, period_)) {
    const qreal x = barCentreX(s, index);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Design::Colors::shade(0.15));
    painter.drawEllipse(QRectF(x - 8, centreY - 3.5, 7, 7));
    painter.setPen(Design::Colors::labelSecondary());
    painter.drawText(QPointF(x + 7 + 3, baselineCentredOn(centreY, metrics)),
                     trafficXAxisLabel(points_[index].date, period_));
  }
}

void TrafficChart::paintTooltip(QPainter& painter, const Scale& s) const {
  const QStringList texts = tooltipTexts();
  const QList<QFont> fonts = {tooltipTitleFont(), Design::font(11), Design::font(11)};
  qreal textWidth = 0;
  qreal textHeight = 0;
  for (int i = 0; i < texts.size(); ++i) {
    const QFontMetricsF metrics(fonts[i]);
    textWidth = std::max(textWidth, metrics.horizontalAdvance(texts[i]));
    textHeight += metrics.height() + (i > 0 ? 2 : 0);
  }
  const QRectF overlay = overlayRect();
  const qreal p = barCentreX(s, *selectedIndex_) - overlay.left();
  const qreal x = std::min(overlay.width() - kTooltipEdge, std::max(kTooltipEdge, p));
  const QSizeF size(textWidth + 2 * kTooltipPadding, textHeight + 2 * kTooltipPadding);
  const QRectF box(overlay.left() + x - size.width() / 2,
                   overlay.top() + kTooltipCentreY - size.height() / 2, size.width(),
                   size.height());
  paintBubble(painter, box, BubbleStyle{6, 0.12, 4, {0, 2}});
  painter.setPen(Design::Colors::labelPrimary());
  qreal y = box.top() + kTooltipPadding;
  for (int i = 0; i < texts.size(); ++i) {
    const QFontMetricsF metrics(fonts[i]);
    painter.setFont(fonts[i]);
    painter.drawText(QPointF(box.left() + kTooltipPadding, y + metrics.ascent()), texts[i]);
    y += metrics.height() + 2;
  }
}

}  // namespace tarnwell
