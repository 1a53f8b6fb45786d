#include "ui/progress_spinner.h"

#include <QPainter>

#include "ui/design_colors.h"

namespace tarnwell {

namespace {

constexpr int kSpokes = 12;
constexpr int kTickMs = 80;

}  // namespace

ProgressSpinner::ProgressSpinner(int size, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("progressSpinner"));
  setFixedSize(size, size);
  tick_.setInterval(kTickMs);
  connect(&tick_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kSpokes;
    update();
  });
}

void ProgressSpinner::showEvent(QShowEvent*) { tick_.start(); }

void ProgressSpinner::hideEvent(QHideEvent*) { tick_.stop(); }

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal radius = width() / 2.0;
  painter.translate(radius, radius);
  QPen pen;
  pen.setCapStyle(Qt::RoundCap);
  pen.setWidthF(std::max(1.0, radius / 4.5));
  for (int i = 0; i < kSpokes; ++i) {
    const int age = (step_ - i + kSpokes) % kSpokes;
    pen.setColor(Design::Colors::shade(0.75 - 0.6 * age / kSpokes));
    painter.setPen(pen);
    painter.save();
    painter.rotate(i * 360.0 / kSpokes);
    painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius + pen.widthF() / 2));
    painter.restore();
  }
}

}  // namespace tarnwell
