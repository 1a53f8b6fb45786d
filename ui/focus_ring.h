#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace tarnwell {

// Draws a ring in the focus colour (the highlight where it stands out) around the widget of
// `window` that took keyboard focus by Tab, Backtab or a shortcut, so keyboard users see what Space
// will press. The ring is drawn inside the widget's visible part, so a widget as wide as the window
// (the scrolling page) shows it too. Focus from a click shows no ring. Owned by the window.
class FocusRing : public QObject {
  Q_OBJECT

 public:
  explicit FocusRing(QWidget& window);

  // The widget the ring is around, or nothing while it is hidden.
  [[nodiscard]] QWidget* target() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow(QWidget* widget);
  void place();

  QWidget& window_;
  QWidget* ring_;
  QPointer<QWidget> target_;
  // The target and its parents: moving or resizing any of them moves the ring.
  QList<QPointer<QWidget>> watched_;
};

}  // namespace tarnwell
