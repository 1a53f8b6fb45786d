#include "ui/tone.h"

namespace tarnwell {

Tone::Tone(const QColor& fixed) : fromPalette_([fixed](const QPalette&) { return fixed; }) {}

Tone::Tone(std::function<QColor(const QPalette&)> fromPalette)
    : fromPalette_(std::move(fromPalette)) {}

QColor Tone::color(const QPalette& palette) const {
  const qint64 key = palette.cacheKey();
  if (paletteKey_ != key) {
    color_ = fromPalette_(palette);
    paletteKey_ = key;
  }
  return color_;
}

}  // namespace tarnwell
