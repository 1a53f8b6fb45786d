/*
 * Paints an antialiased circle with no outline in its tone's colour; setColor stores the new tone
 * and repaints.
 */
#include "ui/color_dot.h"

#include <QPainter>

namespace tarnwell {

ColorDot::ColorDot(const Tone& color, int diameter, QWidget* parent)
    : QWidget(parent), color_(color) {
  setFixedSize(diameter, diameter);
}

void ColorDot::setColor(const Tone& color) {
  color_ = color;
  update();
}

void ColorDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_.color());
  // Filling the whole square rect gives a circle that touches all four edges.
  painter.drawEllipse(QRectF(rect()));
}

}  // namespace tarnwell
