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
  window_.setMinimumSize(frameMinimum(minimum_, freeArea().size()));
  window_.installEventFilter(this);
}

QSize FrameMinimumSize::clientMinimum(QSize frameMinimum, QSize margins) {
  return (frameMinimum - margins).expandedTo(QSize(0, 0));
}

QSize FrameMinimumSize::frameMinimum(QSize minimum, QSize freeArea) {
  return freeArea.isEmpty() ? minimum : minimum.boundedTo(freeArea);
}

bool FrameMinimumSize::eventFilter(QObject* watched, QEvent* event) {
  // A window shown while another takes the focus (one opened at launch) is framed without a
  // move or a resize of its own; it is exposed once framed.
  if (watched == window_.windowHandle() && event->type() == QEvent::Expose) follow();
  if (watched == &window_) {
    switch (event->type()) {
      case QEvent::Show:
        watchScreen();
        follow();
        break;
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

// A panel that appears or grows, or a move to another screen, changes the free area.
void FrameMinimumSize::watchScreen() {
  QWindow* handle = window_.windowHandle();
  if (!handle) return;
  handle->installEventFilter(this);
  connect(handle, &QWindow::screenChanged, this, &FrameMinimumSize::watchScreen,
          Qt::UniqueConnection);
  QScreen* screen = handle->screen();
  if (screen == watchedScreen_) return;
  if (watchedScreen_) disconnect(watchedScreen_, nullptr, this, nullptr);
  watchedScreen_ = screen;
  if (screen) {
    connect(screen, &QScreen::availableGeometryChanged, this, &FrameMinimumSize::follow);
  }
  follow();
}

// Offscreen windows (tests, screenshots) have no real screen to fit.
QRect FrameMinimumSize::freeArea() const {
  const QScreen* screen = window_.screen();
  if (!screen || QGuiApplication::platformName() == QLatin1String("offscreen")) return {};
  return screen->availableGeometry();
}

void FrameMinimumSize::follow() {
  const QWindow* handle = window_.windowHandle();
  if (!handle) return;
  const QMargins frame = handle->frameMargins();
  const QSize margins(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QRect area = freeArea();
  const QSize minimum = clientMinimum(frameMinimum(minimum_, area.size()), margins);
  if (window_.minimumSize() != minimum) window_.setMinimumSize(minimum);
  if (margins != margins_ || area != area_) {
    margins_ = margins;
    area_ = area;
    fitIntoScreen(margins);
  }
}

// Window managers keep an application's own size even when it overhangs the free area, so a
// window framed for the first time (or framed anew, or whose free area changed) is brought
// inside the free area by the application.
void FrameMinimumSize::fitIntoScreen(QSize margins) {
  if (area_.isEmpty() || window_.isMaximized() || window_.isFullScreen()) return;
  const QSize fitted =
      window_.size().boundedTo(area_.size() - margins).expandedTo(window_.minimumSize());
  if (fitted != window_.size()) window_.resize(fitted);
  // The widget's own frame geometry learns of a frame only at its next move or resize, which a
  // frame that arrives on its own never brings; the window's handle asks the window manager.
  QWindow* handle = window_.windowHandle();
  const QPoint framed = handle->framePosition();
  QRect outer(framed, fitted + margins);
  outer.moveBottom(std::min(outer.bottom(), area_.bottom()));
  outer.moveRight(std::min(outer.right(), area_.right()));
  outer.moveTop(std::max(outer.top(), area_.top()));
  outer.moveLeft(std::max(outer.left(), area_.left()));
  if (outer.topLeft() != framed) handle->setFramePosition(outer.topLeft());
}

}  // namespace tarnwell
