#include "dashboard/views/breakdown_row.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include "ui/color_dot.h"
#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/keyboard_navigation.h"
#include "ui/styled_label.h"
#include "ui/system_symbols.h"

namespace tarnwell {

namespace {

constexpr int kChevronDegrees = 90;
constexpr int kTurnMs = 200;

QWidget* fixedColumn(int width) {
  auto* column = new QWidget;
  column->setFixedWidth(width);
  return column;
}

}  // namespace

BreakdownRow::BreakdownRow(const QColor& color, const QString& label, const QString& percentage,
                           bool hasDisclosure, bool isExpanded, QWidget* parent)
    : QWidget(parent),
      color_(color),
      hasDisclosure_(hasDisclosure),
      isExpanded_(isExpanded),
      label_(makeStyledLabel(label, Design::font(13, QFont::Medium), Design::Colors::labelPrimary(),
                             QStringLiteral("rowLabel"))),
      percentage_(makeStyledLabel(percentage, Design::font(13), Design::Colors::labelPrimary(),
                                  QStringLiteral("rowPercentage"))) {
  setObjectName(QStringLiteral("breakdownRow"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 13, 10, 13);
  layout->setSpacing(8);
  QWidget* disclosure = fixedColumn(16);
  if (hasDisclosure_) {
    auto* columnLayout = new QHBoxLayout(disclosure);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    chevron_ =
        new SymbolView(QStringLiteral("chevron.right"), 11, Design::Colors::readableShadeTone(0.4));
    chevron_->setObjectName(QStringLiteral("chevron"));
    chevron_->setRotation(isExpanded_ ? kChevronDegrees : 0);
    columnLayout->addWidget(chevron_, 0, Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  layout->addWidget(disclosure);
  layout->addWidget(new ColorDot(color_, 8));
  layout->addWidget(label_);
  layout->addStretch(1);
  layout->addWidget(percentage_);
  turn_.setDuration(kTurnMs);
  turn_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    if (chevron_) chevron_->setRotation(value.toReal());
  });
}

void BreakdownRow::setExpanded(bool expanded) {
  if (expanded == isExpanded_) return;
  isExpanded_ = expanded;
  if (!chevron_) return;
  turn_.stop();
  turn_.setStartValue(chevron_->rotation());
  turn_.setEndValue(static_cast<qreal>(expanded ? kChevronDegrees : 0));
  turn_.start();
}

QString BreakdownRow::label() const { return label_->text(); }

QString BreakdownRow::percentage() const { return percentage_->text(); }

qreal BreakdownRow::chevronRotation() const { return chevron_ ? chevron_->rotation() : 0; }

void BreakdownRow::mousePressEvent(QMouseEvent* event) {
  event->setAccepted(hasDisclosure_ && event->button() == Qt::LeftButton);
}

void BreakdownRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && hasDisclosure_ && rect().contains(event->pos())) {
    emit clicked();
  }
}

void BreakdownRow::keyPressEvent(QKeyEvent* event) {
  if (hasDisclosure_ && isActivationKey(*event)) {
    emit clicked();
    return;
  }
  QWidget::keyPressEvent(event);
}

DetailRow::DetailRow(const QString& label, const QString& percentage, QWidget* parent)
    : QWidget(parent),
      fullLabel_(label),
      label_(makeStyledLabel(label, Design::font(12), Design::Colors::readableShadeTone(0.6),
                             QStringLiteral("detailLabel"))),
      percentage_(makeStyledLabel(percentage, Design::font(12),
                                  Design::Colors::readableShadeTone(0.6),
                                  QStringLiteral("detailPercentage"))) {
  setObjectName(QStringLiteral("detailRow"));
  // Long model names end in an ellipsis in narrow panels instead of running under the share.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setPlainToolTip(*label_, label);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(18, 8, 10, 8);
  layout->setSpacing(8);
  layout->addWidget(fixedColumn(16));
  layout->addWidget(fixedColumn(8));
  layout->addWidget(label_, 1);
  layout->addWidget(percentage_);
}

QString DetailRow::label() const { return fullLabel_; }

void DetailRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  label_->setText(label_->fontMetrics().elidedText(fullLabel_, Qt::ElideRight, label_->width()));
}

QString DetailRow::percentage() const { return percentage_->text(); }

}  // namespace tarnwell
