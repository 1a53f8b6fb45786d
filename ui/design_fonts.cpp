#include "ui/design_fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>

namespace tarnwell::Design {

QFont font(int points, QFont::Weight weight) {
  QFont result = QApplication::font();
  result.setPixelSize(points);
  result.setWeight(weight);
  return result;
}

QFont headlineFont() { return font(13, QFont::Bold); }

QFont subheadlineFont() { return font(11); }

namespace {

// By the drawn advances: fontconfig reports some monospace faces (Noto Sans Mono) as
// proportional.
bool isMonospaced(const QFont& font) {
  const QFontMetricsF metrics(font);
  return metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('W'));
}

}  // namespace

QFont fixedFont(const QFont& candidate) {
  if (isMonospaced(candidate)) return candidate;
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  mono.setFixedPitch(true);
  if (candidate.pixelSize() > 0) mono.setPixelSize(candidate.pixelSize());
  return mono;
}

QFont fixedFont() { return fixedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)); }

}  // namespace tarnwell::Design
