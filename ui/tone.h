#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <functional>
#include <optional>

namespace tarnwell {

// A colour as the design names it: fixed, or worked out from the palette in force each time it
// is asked for, so a widget that keeps a tone follows a theme change without being rebuilt.
class Tone {
 public:
  // Fixed colours (accents, category colours) are tones too.
  Tone(const QColor& fixed);  // NOLINT(google-explicit-constructor)
  explicit Tone(std::function<QColor(const QPalette&)> fromPalette);

  [[nodiscard]] QColor color(const QPalette& palette = QGuiApplication::palette()) const;
  // Painting code takes the colour of the moment.
  operator QColor() const { return color(); }  // NOLINT(google-explicit-constructor)

 private:
  std::function<QColor(const QPalette&)> fromPalette_;
  // Widgets ask on every paint; the colour is worked out again only for another palette.
  mutable std::optional<qint64> paletteKey_;
  mutable QColor color_;
};

}  // namespace tarnwell
