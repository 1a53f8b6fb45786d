#pragma once

#include <QObject>
#include <QPointer>

class QFocusFrame;
class QWidget;

namespace tarnwell {

// Draws a ring in the palette's highlight colour around the widget of `window` that took
// keyboard focus by Tab, Backtab or a shortcut, so keyboard users see what Space will press.
// Focus from a click shows no ring. Owned by the window.
class FocusRing : public QObject {
  Q_OBJECT

 public:
  explicit FocusRing(QWidget& window);

  // The widget the ring is around, or nothing while it is hidden.
  [[nodiscard]] QWidget* target() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QFocusFrame& frame();

  QWidget& window_;
  QPointer<QFocusFrame> frame_;
};

}  // namespace tarnwell
