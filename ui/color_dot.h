#pragma once

#include <QColor>
#include <QWidget>

namespace tarnwell {

// A filled circle of a fixed diameter: the colour key of legends and breakdown rows.
class ColorDot : public QWidget {
  Q_OBJECT

 public:
  ColorDot(const QColor& color, int diameter, QWidget* parent = nullptr);

  [[nodiscard]] QColor color() const { return color_; }
  void setColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

}  // namespace tarnwell
