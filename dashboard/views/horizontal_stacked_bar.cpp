#include "dashboard/views/horizontal_stacked_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/floating_tip.h"

namespace tarnwell {

namespace {

constexpr int kBarHeight = 12;
constexpr qreal kTrackRadius = 8;
constexpr int kTooltipLift = 12;

double totalOf(const QList<HorizontalStackedBar::Segment>& segments) {
  double total = 0;
  for (const auto& segment : segments) total += segment.proportion;
  return total;
}

}  // namespace

HorizontalStackedBar::HorizontalStackedBar(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kBarHeight);
}

HorizontalStackedBar::~HorizontalStackedBar() { delete tip_; }

void HorizontalStackedBar::setSegments(const QList<Segment>& segments) {
  segments_ = segments;
  if (hoveredIndex_ && *hoveredIndex_ >= segments_.size()) setHoveredIndex(std::nullopt);
  update();
}

QSize HorizontalStackedBar::sizeHint() const { return {200, kBarHeight}; }

QSize HorizontalStackedBar::minimumSizeHint() const { return {0, kBarHeight}; }

QList<qreal> HorizontalStackedBar::segmentWidths(const QList<Segment>& segments, qreal width) {
  const double total = totalOf(segments);
  QList<qreal> widths;
  for (const auto& segment : segments) {
    widths << (total > 0 ? std::max(0.0, width * segment.proportion / total) : 0.0);
  }
  return widths;
}

QString HorizontalStackedBar::tooltipText(const Segment& segment) {
  return QStringLiteral("%1: %2%").arg(segment.label).arg(segment.proportion, 0, 'f', 1);
}

qreal HorizontalStackedBar::tooltipCentreX(const QList<Segment>& segments, int index, qreal width) {
  const double total = totalOf(segments);
  if (!(total > 0)) return 0;
  double before = 0;
  for (int i = 0; i < index; ++i) before += segments[i].proportion;
  return width * (before + segments[index].proportion / 2) / total;
}

void HorizontalStackedBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath track;
  track.addRoundedRect(QRectF(rect()), kTrackRadius, kTrackRadius);
  QColor trackColor(Qt::gray);
  trackColor.setAlphaF(0.15F);
  painter.fillPath(track, trackColor);
  painter.setClipPath(track);
  qreal x = 0;
  const QList<qreal> widths = segmentWidths(segments_, width());
  for (int i = 0; i < segments_.size(); ++i) {
    painter.fillRect(QRectF(x, 0, widths[i], height()), segments_[i].color);
    x += widths[i];
  }
}

std::optional<int> HorizontalStackedBar::segmentAt(qreal x) const {
  qreal left = 0;
  const QList<qreal> widths = segmentWidths(segments_, width());
  for (int i = 0; i < widths.size(); ++i) {
    if (widths[i] > 0 && x >= left && x < left + widths[i]) return i;
    left += widths[i];
  }
  return std::nullopt;
}

void HorizontalStackedBar::mouseMoveEvent(QMouseEvent* event) {
  setHoveredIndex(segmentAt(event->position().x()));
}

void HorizontalStackedBar::leaveEvent(QEvent*) { setHoveredIndex(std::nullopt); }

void HorizontalStackedBar::hideEvent(QHideEvent*) { setHoveredIndex(std::nullopt); }

void HorizontalStackedBar::setHoveredIndex(std::optional<int> index) {
  hoveredIndex_ = index;
  if (!index) {
    if (tip_) tip_->hide();
    return;
  }
  if (!tip_) {
    tip_ = new FloatingTip(BubbleStyle{4, 0.12, 3, {0, 1}}, QMargins(8, 4, 8, 4),
                           Design::Colors::labelPrimary(), this);
  }
  tip_->setLines({{tooltipText(segments_[*index]), Design::font(11, QFont::Medium)}});
  tip_->showCentredAt(QPointF(tooltipCentreX(segments_, *index, width()), -kTooltipLift));
}

}  // namespace tarnwell
