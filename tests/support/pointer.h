#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <optional>
#include <vector>

namespace tarnwell::testing {

// How long a hand rests between two steps of the pointer.
inline constexpr int kPointerPause = 30;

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

// Presses the left button at the first of `target`'s points, moves through the others with a
// pause at each and releases at the last, through the top-level window as a hand would drag.
inline void dragThrough(QWidget* target, const std::vector<QPoint>& points) {
  QWidget* top = target->window();
  const auto inTop = [&](QPoint point) { return target->mapTo(top, point); };
  hoverAt(target, points.front(), kPointerPause);
  QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, inTop(points.front()));
  for (const QPoint& point : points) {
    QTest::mouseMove(top->windowHandle(), inTop(point));
    QTest::qWait(kPointerPause);
  }
  QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, inTop(points.back()));
}

}  // namespace tarnwell::testing
