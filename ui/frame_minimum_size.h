#pragma once

#include <QObject>
#include <QSize>

class QWidget;

namespace tarnwell {

// Keeps a top-level window at least `minimum` measured by its frame, title bar included, as the
// design measures windows, so a 1024 x 768 window fits a screen of that height; when the window
// manager frames the window, a window larger than the screen's free area shrinks into it. The
// frame arrives after the window is shown; until then the frame is the window. Owned by the
// window.
class FrameMinimumSize : public QObject {
  Q_OBJECT

 public:
  FrameMinimumSize(QWidget& window, QSize minimum);

  // The window's own minimum inside a frame of `margins` (left + right, top + bottom), never
  // below nothing.
  [[nodiscard]] static QSize clientMinimum(QSize frameMinimum, QSize margins);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();
  void fitIntoScreen(QSize margins);

  QWidget& window_;
  const QSize minimum_;
  QSize margins_{0, 0};  // the frame last seen
};

}  // namespace tarnwell
