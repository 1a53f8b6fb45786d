#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace tarnwell {

// Keeps a top-level window at least `minimum` measured by its frame, title bar included, as the
// design measures windows, so a 1024 x 768 window fits a screen of that height. On a screen
// whose free area (without panels) is smaller, the minimum shrinks to that area and the window
// is fitted into it, frame included; its content scrolls. The frame arrives after the window is
// shown; until then the frame is the window. Owned by the window.
class FrameMinimumSize : public QObject {
  Q_OBJECT

 public:
  FrameMinimumSize(QWidget& window, QSize minimum);

  // The window's own minimum inside a frame of `margins` (left + right, top + bottom), never
  // below nothing.
  [[nodiscard]] static QSize clientMinimum(QSize frameMinimum, QSize margins);
  // The frame minimum on a screen whose free area is `freeArea` (empty: no screen to fit).
  [[nodiscard]] static QSize frameMinimum(QSize minimum, QSize freeArea);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();
  void watchScreen();
  void fitIntoScreen(QSize margins);
  [[nodiscard]] QRect freeArea() const;

  QWidget& window_;
  const QSize minimum_;
  QSize margins_{0, 0};  // the frame last seen
  QRect area_;           // the free area last fitted into
  QPointer<QScreen> watchedScreen_;
};

}  // namespace tarnwell
