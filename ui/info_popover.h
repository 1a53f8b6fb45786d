#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tarnwell {

// A popover bubble with its arrow on the left, pointing at the trailing edge of an anchor widget.
// It floats over the window and holds wrapped secondary text.
class InfoPopover : public QWidget {
  Q_OBJECT

 public:
  InfoPopover(const QString& text, QWidget* anchor);

  [[nodiscard]] QString text() const { return text_; }
  // Places the popover beside the anchor's trailing edge and shows it.
  void showBesideAnchor();
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  [[nodiscard]] QRect textRect() const;

  QString text_;
  QPointer<QWidget> anchor_;
};

}  // namespace tarnwell
