#include "ui/floating_tip.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <cmath>

#include "ui/design_colors.h"

namespace tarnwell {

namespace {

constexpr int kLineSpacing = 2;

}  // namespace

void paintBubble(QPainter& painter, const QRectF& rect, const BubbleStyle& style) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // A blur is approximated by rings of falling opacity, spread over the shadow radius.
  const int rings = std::max(1, static_cast<int>(std::ceil(style.shadowRadius)));
  for (int ring = rings; ring >= 1; --ring) {
    const qreal grow = ring * style.shadowRadius / rings;
    QColor shade(0, 0, 0);
    shade.setAlphaF(static_cast<float>(style.shadowOpacity * 2.0 / (rings + 1)));
    painter.setBrush(shade);
    painter.drawRoundedRect(
        rect.translated(style.shadowOffset).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2),
        style.cornerRadius + grow / 2, style.cornerRadius + grow / 2);
  }
  painter.setBrush(Design::Colors::systemColor(Design::Colors::SystemRole::controlBackground));
  painter.drawRoundedRect(rect, style.cornerRadius, style.cornerRadius);
  painter.restore();
}

FloatingTip::FloatingTip(BubbleStyle style, QMargins padding, QColor textColor, QWidget* anchor)
    : QWidget(anchor->window()),
      style_(style),
      padding_(padding),
      textColor_(textColor),
      anchor_(anchor) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void FloatingTip::setLines(const QList<Line>& lines) {
  lines_ = lines;
  resize(sizeHint());
  update();
}

QStringList FloatingTip::texts() const {
  QStringList result;
  for (const Line& line : lines_) result << line.text;
  return result;
}

QMargins FloatingTip::shadowMargins() const {
  const int spread = static_cast<int>(std::ceil(style_.shadowRadius)) + 1;
  return {spread, spread, spread, spread + static_cast<int>(std::ceil(style_.shadowOffset.y()))};
}

QSize FloatingTip::sizeHint() const {
  int width = 0;
  int height = 0;
  for (const Line& line : lines_) {
    const QFontMetrics metrics(line.font);
    width = std::max(width, metrics.horizontalAdvance(line.text));
    height += metrics.height();
  }
  height += kLineSpacing * std::max<qsizetype>(0, lines_.size() - 1);
  const QMargins outer = padding_ + shadowMargins();
  return {width + outer.left() + outer.right(), height + outer.top() + outer.bottom()};
}

void FloatingTip::showCentredAt(QPointF centre) {
  if (!anchor_) return;
  const QPoint inWindow = anchor_->mapTo(parentWidget(), centre.toPoint());
  const QMargins shadow = shadowMargins();
  const QSize body = size().shrunkBy(shadow);
  move(inWindow.x() - body.width() / 2 - shadow.left(),
       inWindow.y() - body.height() / 2 - shadow.top());
  raise();
  show();
}

void FloatingTip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF body = QRectF(rect()).marginsRemoved(shadowMargins().toMarginsF());
  paintBubble(painter, body, style_);
  painter.setPen(textColor_);
  qreal y = body.top() + padding_.top();
  for (const Line& line : lines_) {
    painter.setFont(line.font);
    const QFontMetrics metrics(line.font);
    painter.drawText(QPointF(body.left() + padding_.left(), y + metrics.ascent()), line.text);
    y += metrics.height() + kLineSpacing;
  }
}

}  // namespace tarnwell
