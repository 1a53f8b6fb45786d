#include "ui/focus_ring.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFocusFrame>

namespace tarnwell {
namespace {

bool fromKeyboard(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
         reason == Qt::ShortcutFocusReason;
}

}  // namespace

FocusRing::FocusRing(QWidget& window) : QObject(&window), window_(window) {
  // Focus events go to the focused widget only, so the ring listens to the application.
  qApp->installEventFilter(this);
}

// The frame lives beside the widget it rings and goes when that widget's parent goes.
QFocusFrame& FocusRing::frame() {
  if (!frame_) {
    frame_ = new QFocusFrame(&window_);
    QPalette palette = frame_->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
    frame_->setPalette(palette);
  }
  return *frame_;
}

QWidget* FocusRing::target() const {
  return frame_ && frame_->isVisible() ? frame_->widget() : nullptr;
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::FocusIn) return QObject::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget && widget->window() == &window_) {
    const bool keyboard = fromKeyboard(static_cast<QFocusEvent*>(event)->reason());
    if (keyboard) {
      frame().setWidget(widget);
      frame().show();
    } else if (frame_) {
      frame_->setWidget(nullptr);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tarnwell
