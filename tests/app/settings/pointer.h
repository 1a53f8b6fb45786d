#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>

namespace tarnwell::testing {

// How long a hand rests between moving the pointer and pressing.
inline constexpr int kPointerPause = 30;

// Moves the pointer onto the widget's point (its centre unless given), waits as a user would,
// then clicks there.
inline void clickAt(QWidget* widget, QPoint point = {}) {
  if (point.isNull()) point = widget->rect().center();
  QTest::mouseMove(widget, point);
  QTest::qWait(kPointerPause);
  QTest::mouseClick(widget, Qt::LeftButton, {}, point);
  QTest::qWait(kPointerPause);
}

}  // namespace tarnwell::testing
