#include "ui/whole_title.h"

#include <QApplication>
#include <QFontMetrics>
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
  window.setMinimumWidth(std::max(window.minimumWidth(), width));
  if (window.width() < width) window.resize(width, window.height());
}

}  // namespace tarnwell
