#pragma once

#include <QColor>
#include <QWidget>

#include "ui/tone.h"

namespace tarnwell {

// A filled circle of a fixed diameter: the colour key of legends and breakdown rows.
class ColorDot : public QWidget {
  Q_OBJECT

 public:
  ColorDot(const Tone& color, int diameter, QWidget* parent = nullptr);

  [[nodiscard]] QColor color() const { return color_.color(); }
  void setColor(const Tone& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Tone color_;
};

}  // namespace tarnwell
