#include "ui/rounded_box.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/design_colors.h"

namespace tarnwell {

RoundedBox::RoundedBox(qreal cornerRadius, const Tone& fill, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), fill_(fill) {}

void RoundedBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill_.color());
  painter.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
}

QWidget* makeDivider(int inset) {
  auto* holder = new QWidget;
  holder->setFixedHeight(1);
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(inset, 0, inset, 0);
  auto* line = new RoundedBox(0, Design::Colors::roleTone(Design::Colors::SystemRole::separator));
  line->setFixedHeight(1);
  layout->addWidget(line);
  return holder;
}

}  // namespace tarnwell
