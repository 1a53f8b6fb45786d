#include "ui/focus_ring.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

#include "ui/design_colors.h"

namespace tarnwell {
namespace {

constexpr qreal kRingWidth = 2;

bool fromKeyboard(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
         reason == Qt::ShortcutFocusReason;
}

// The ring itself: a see-through layer over the window that lets the pointer through.
class RingView : public QWidget {
 public:
  explicit RingView(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("focusRing"));
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Design::Colors::focusColor(palette()), kRingWidth));
    const qreal inset = kRingWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 3, 3);
  }
};

}  // namespace

FocusRing::FocusRing(QWidget& window)
    : QObject(&window), window_(window), ring_(new RingView(&window)) {
  // Focus events go to the focused widget only, so the ring listens to the application.
  qApp->installEventFilter(this);
}

QWidget* FocusRing::target() const { return ring_->isVisible() ? target_.data() : nullptr; }

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
      if (auto* widget = qobject_cast<QWidget*>(watched);
          widget && widget != ring_ && widget->window() == &window_) {
        follow(fromKeyboard(static_cast<QFocusEvent*>(event)->reason()) ? widget : nullptr);
      }
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      if (target_ && watched->isWidgetType() && watched_.contains(static_cast<QWidget*>(watched))) {
        place();
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void FocusRing::follow(QWidget* widget) {
  target_ = widget;
  watched_.clear();
  for (QWidget* w = widget; w && w != &window_; w = w->parentWidget()) watched_ << w;
  place();
}

// The ring goes round the part of the target its parents do not cut off. (The widget's visible
// region would leave out its own children, which cover a scroll area entirely.)
void FocusRing::place() {
  QRect shown;
  if (target_ && target_->isVisible()) {
    shown = QRect(target_->mapTo(&window_, QPoint(0, 0)), target_->size());
    for (QWidget* w = target_->parentWidget(); w && w != &window_; w = w->parentWidget()) {
      shown &= QRect(w->mapTo(&window_, QPoint(0, 0)), w->size());
    }
  }
  if (shown.isEmpty()) {
    ring_->hide();
    return;
  }
  ring_->setGeometry(shown);
  ring_->raise();
  ring_->show();
  ring_->update();
}

}  // namespace tarnwell
