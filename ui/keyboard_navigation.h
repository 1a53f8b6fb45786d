#pragma once

#include <QList>
#include <QObject>

class QKeyEvent;
class QWidget;

namespace tarnwell {

// Tab and Backtab move through the controls of `window` in reading order: its toolbars first,
// then its content, each container's widgets in the order of its layout, so controls that
// appear later (a panel's rows) take their place on screen, not their place in time. A control
// inside a scrolling page is scrolled into view. Return and Enter press a focused button as
// Space does. Owned by the window.
class KeyboardNavigation : public QObject {
  Q_OBJECT

 public:
  explicit KeyboardNavigation(QWidget& window);

  // The controls Tab reaches now, in order.
  [[nodiscard]] QList<QWidget*> stops() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void move(bool forward);

  QWidget& window_;
};

// Space, Return or Enter without modifiers: the keys that press a focused control.
[[nodiscard]] bool isActivationKey(const QKeyEvent& key);

}  // namespace tarnwell
