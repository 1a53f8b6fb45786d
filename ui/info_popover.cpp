#include "ui/info_popover.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"

namespace tarnwell {

namespace {

constexpr int kPadding = 8;
constexpr int kMaxWidth = 260;
constexpr int kArrowLength = 8;
constexpr int kArrowHalfBase = 8;
constexpr int kShadowMargin = 6;
constexpr qreal kCornerRadius = 8;

}  // namespace

InfoPopover::InfoPopover(const QString& text, QWidget* anchor)
    : QWidget(anchor->window()), text_(text), anchor_(anchor) {
  setObjectName(QStringLiteral("infoPopover"));
  // It only shows text and overlaps its anchor's edge: the pointer must keep reaching the
  // anchor through it, or the anchor's leave would hide it again at once.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

QRect InfoPopover::textRect() const {
  const QFontMetrics metrics(Design::font(11));
  return metrics.boundingRect(QRect(0, 0, kMaxWidth - 2 * kPadding, 10000),
                              Qt::TextWordWrap | Qt::AlignLeft, text_);
}

QSize InfoPopover::sizeHint() const {
  const QRect text = textRect();
  return {text.width() + 2 * kPadding + kArrowLength + 2 * kShadowMargin,
          text.height() + 2 * kPadding + 2 * kShadowMargin};
}

void InfoPopover::showBesideAnchor() {
  if (!anchor_) return;
  resize(sizeHint());
  const QPoint trailing =
      anchor_->mapTo(parentWidget(), QPoint(anchor_->width(), anchor_->height() / 2));
  move(trailing.x() - kShadowMargin, trailing.y() - height() / 2);
  raise();
  show();
}

void InfoPopover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF body = QRectF(rect()).adjusted(kShadowMargin + kArrowLength, kShadowMargin,
                                              -kShadowMargin, -kShadowMargin);
  // Body and arrow form one outline, so the hairline border and the shadow run around both.
  QPainterPath outline;
  outline.addRoundedRect(body, kCornerRadius, kCornerRadius);
  QPainterPath arrow;
  const qreal midY = height() / 2.0;
  arrow.moveTo(body.left() + 1, midY - kArrowHalfBase);
  arrow.lineTo(kShadowMargin, midY);
  arrow.lineTo(body.left() + 1, midY + kArrowHalfBase);
  arrow.closeSubpath();
  outline = outline.united(arrow);
  for (int ring = 3; ring >= 1; --ring) {
    painter.setPen(QPen(Design::Colors::shade(0.04), ring * 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline.translated(0, 1));
  }
  painter.setPen(QPen(Design::Colors::shade(0.15), 0.75));
  painter.setBrush(Design::Colors::systemColor(Design::Colors::SystemRole::controlBackground));
  painter.drawPath(outline);
  painter.setFont(Design::font(11));
  painter.setPen(Design::Colors::labelSecondary());
  painter.drawText(body.adjusted(kPadding, kPadding, -kPadding, -kPadding),
                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
}

}  // namespace tarnwell
