#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <optional>

namespace tarnwell::testing {

// Moves the pointer over `target`'s point (its centre by default) through its top-level
// window, so whatever covers the point there gets the events, as under a real pointer.
inline void hoverAt(QWidget* target, std::optional<QPoint> point = std::nullopt, int waitMs = 50) {
  QWidget* top = target->window();
  const QPoint inTop = target->mapTo(top, point.value_or(target->rect().center()));
  QTest::mouseMove(top->windowHandle(), inTop);
  QTest::qWait(waitMs);
}

// Moves the pointer to the point, waits, then presses and releases the left button there.
inline void clickAt(QWidget* target, std::optional<QPoint> point = std::nullopt) {
  hoverAt(target, point);
  QWidget* top = target->window();
  const QPoint inTop = target->mapTo(top, point.value_or(target->rect().center()));
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, inTop);
  QTest::qWait(20);
}

}  // namespace tarnwell::testing
