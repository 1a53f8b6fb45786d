#pragma once

#include <QColor>
#include <QWidget>

namespace tarnwell {

// A plain container drawn as a filled rounded rectangle; its layout holds the content.
class RoundedBox : public QWidget {
  Q_OBJECT

 public:
  RoundedBox(qreal cornerRadius, const QColor& fill, QWidget* parent = nullptr);

  [[nodiscard]] QColor fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal cornerRadius_;
  QColor fill_;
};

// A one-point horizontal rule inset from both sides, in the separator colour.
[[nodiscard]] QWidget* makeDivider(int inset);

}  // namespace tarnwell
