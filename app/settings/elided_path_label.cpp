#include "app/settings/elided_path_label.h"

#include <QFontMetrics>

#include "ui/design_fonts.h"
#include "ui/styled_label.h"

namespace tarnwell {
namespace {

constexpr int kPoints = 11;
constexpr int kMinimumWidth = 60;

}  // namespace

ElidedPathLabel::ElidedPathLabel(const QString& path, QWidget* parent)
    : QLabel(parent), path_(path) {
  QFont mono = Design::fixedFont();
  mono.setPixelSize(kPoints);
  setFont(mono);
  // A folder name may look like markup.
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setPlainToolTip(*this, path_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  elide();
}

QSize ElidedPathLabel::minimumSizeHint() const {
  return {kMinimumWidth, QLabel::minimumSizeHint().height()};
}

QSize ElidedPathLabel::sizeHint() const {
  return {fontMetrics().horizontalAdvance(path_) + 2, QLabel::sizeHint().height()};
}

void ElidedPathLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedPathLabel::elide() {
  setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, width()));
}

}  // namespace tarnwell
