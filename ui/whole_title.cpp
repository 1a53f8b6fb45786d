#include "ui/whole_title.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>

namespace tarnwell {

int wholeTitleWidth(const QString& title) {
  QFont font = QApplication::font();
  font.setBold(true);
  const QFontMetrics metrics(font);
  // The icon and the buttons are each about a line high and square, with as much again for the
  // gaps and the frame's edges around them.
  constexpr int kFrameControls = 4;
  const int controls = kFrameControls * 2 * metrics.height();
  return metrics.horizontalAdvance(title) + controls;
}

void keepTitleWhole(QWidget& window) {
  const int width = wholeTitleWidth(window.windowTitle());
  // A message box fixes its size from its layout whenever it is shown or its texts change,
  // so the width goes to its button row, which spans the layout and outlives its rebuilds.
  if (auto* box = qobject_cast<QMessageBox*>(&window)) {
    if (auto* buttons = box->findChild<QDialogButtonBox*>()) {
      const QMargins margins = box->layout() ? box->layout()->contentsMargins() : QMargins();
      buttons->setMinimumWidth(width - margins.left() - margins.right());
    }
  }
  window.setMinimumWidth(std::max(window.minimumWidth(), width));
  if (window.width() < width) window.resize(width, window.height());
}

}  // namespace tarnwell
