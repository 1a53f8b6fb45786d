#include "ui/keyboard_links.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>

namespace tarnwell {
namespace {

// A label reached by Tab has no link in focus yet, and the next Tab only moves to the link; so
// the link takes the focus with the label, and Tab goes to the label's parent, which moves the
// focus on from the label. The label opens its focused link on Return and Enter only; Space is
// handed over as Return.
class LinkKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* label = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::FocusIn && !focusingLink_) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
        QMetaObject::invokeMethod(
            label,
            [this, label, reason] {
              focusingLink_ = true;
              QKeyEvent toLink(QEvent::KeyPress,
                               reason == Qt::TabFocusReason ? Qt::Key_Tab : Qt::Key_Backtab,
                               Qt::NoModifier);
              QApplication::sendEvent(label, &toLink);
              focusingLink_ = false;
            },
            Qt::QueuedConnection);
      }
    }
    if (event->type() != QEvent::KeyPress || focusingLink_) {
      return QObject::eventFilter(watched, event);
    }
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (key.key() == Qt::Key_Space && key.modifiers() == Qt::NoModifier) {
      QKeyEvent asReturn(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(watched, &asReturn);
      return true;
    }
    if ((key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) && label->parentWidget()) {
      QKeyEvent moveOn(QEvent::KeyPress, key.key(), key.modifiers());
      QApplication::sendEvent(label->parentWidget(), &moveOn);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool focusingLink_ = false;
};

}  // namespace

void reachLinkByKeyboard(QLabel& label) {
  label.setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  label.setFocusPolicy(Qt::StrongFocus);
  // Room for the focus ring, which is drawn inside the label, around the text.
  constexpr int kRingRoom = 3;
  label.setContentsMargins(kRingRoom, kRingRoom, kRingRoom, kRingRoom);
  label.installEventFilter(new LinkKeys(&label));
}

}  // namespace tarnwell
