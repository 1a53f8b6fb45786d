#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "ui/tone.h"

namespace tarnwell {

// The symbols the dashboard draws, by their symbol names. Each maps to a freedesktop theme icon
// with a bundled SVG fallback, so every symbol shows on a machine without an icon theme.
[[nodiscard]] QIcon systemSymbolIcon(const QString& symbol);

// The symbol as a single-colour glyph of `pixelSize` square, tinted with `color`.
[[nodiscard]] QPixmap systemSymbolPixmap(const QString& symbol, int pixelSize, const QColor& color,
                                         qreal devicePixelRatio = 1.0);

// A symbol glyph drawn at a fixed size, optionally rotated about its centre and nudged vertically.
class SymbolView : public QWidget {
  Q_OBJECT
  Q_PROPERTY(qreal rotation READ rotation WRITE setRotation)

 public:
  SymbolView(const QString& symbol, int pixelSize, const Tone& color, QWidget* parent = nullptr);

  void setColor(const Tone& color);
  void setRotation(qreal degrees);
  void setVerticalOffset(int offset);
  [[nodiscard]] QString symbol() const { return symbol_; }
  [[nodiscard]] QColor color() const { return color_.color(); }
  [[nodiscard]] qreal rotation() const { return rotation_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  int pixelSize_;
  Tone color_;
  qreal rotation_ = 0;
  int verticalOffset_ = 0;
};

}  // namespace tarnwell
