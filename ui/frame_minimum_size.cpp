#include "ui/frame_minimum_size.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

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
  const QSize minimum =
      clientMinimum(minimum_, QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
  if (window_.minimumSize() != minimum) window_.setMinimumSize(minimum);
}

}  // namespace tarnwell
