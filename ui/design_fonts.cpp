#include "ui/design_fonts.h"

#include <QApplication>

namespace tarnwell::Design {

QFont font(int points, QFont::Weight weight) {
  QFont result = QApplication::font();
  result.setPixelSize(points);
  result.setWeight(weight);
  return result;
}

QFont headlineFont() { return font(13, QFont::Bold); }

QFont subheadlineFont() { return font(11); }

}  // namespace tarnwell::Design
