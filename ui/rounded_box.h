#pragma once

#include <QColor>
#include <QWidget>

#include "ui/tone.h"

namespace tarnwell {

// A plain container drawn as a filled rounded rectangle; its layout holds the content.
class RoundedBox : public QWidget {
  Q_OBJECT

 public:
  RoundedBox(qreal cornerRadius, const Tone& fill, QWidget* parent = nullptr);

  [[nodiscard]] QColor fill() const { return fill_.color(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal cornerRadius_;
  Tone fill_;
};

// A one-point horizontal rule inset from both sides, in the separator colour.
[[nodiscard]] QWidget* makeDivider(int inset);

}  // namespace tarnwell
