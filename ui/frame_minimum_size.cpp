#include "ui/frame_minimum_size.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace tarnwell {

FrameMinimumSize::FrameMinimumSize(QWidget& window, QSize minimum)
    : QObject(&window), window_(window), minimum_(minimum) {
  window_.setMinimumSize(minimum_);
  window_.installEventFilter(this);
}

QSize FrameMinimumSize::clientMinimum(QSize frameMinimum, QSize margins) {
  return (frameMinimum - margins).expandedTo(QSize(0, 0));
}

bool FrameMinimumSize::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Move:
      case QEvent::Resize:
        // The window manager's frame shows up with one of these after the window was shown.
        follow();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void FrameMinimumSize::follow() {
  const QWindow* handle = window_.windowHandle();
  if (!handle) return;
  const QMargins frame = handle->frameMargins();
  const QSize margins(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QSize minimum = clientMinimum(minimum_, margins);
  if (window_.minimumSize() != minimum) window_.setMinimumSize(minimum);
  if (margins != margins_) {
    margins_ = margins;
    fitIntoScreen(margins);
  }
}

// Window managers keep an application's own size even when it overhangs the screen, so a
// window framed for the first time (or framed anew) is brought inside the screen's free area
// by the application. Offscreen windows (tests, screenshots) have no real screen to fit.
void FrameMinimumSize::fitIntoScreen(QSize margins) {
  const QScreen* screen = window_.screen();
  if (!screen || QGuiApplication::platformName() == QLatin1String("offscreen") ||
      window_.isMaximized() || window_.isFullScreen()) {
    return;
  }
  const QRect area = screen->availableGeometry();
  const QSize fitted =
      window_.size().boundedTo(area.size() - margins).expandedTo(window_.minimumSize());
  if (fitted != window_.size()) window_.resize(fitted);
  QRect outer = window_.frameGeometry();
  outer.moveBottom(std::min(outer.bottom(), area.bottom()));
  outer.moveRight(std::min(outer.right(), area.right()));
  outer.moveTop(std::max(outer.top(), area.top()));
  outer.moveLeft(std::max(outer.left(), area.left()));
  if (outer.topLeft() != window_.frameGeometry().topLeft()) window_.move(outer.topLeft());
}

}  // namespace tarnwell
