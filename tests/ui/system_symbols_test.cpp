/*
 * Checks that every listed symbol renders: each is drawn black at 48 onto a sheet saved for
 * viewing, then drawn red at 24 so its inked pixels can be counted and checked for the requested
 * colour.
 */
#include "ui/system_symbols.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

namespace tarnwell {
namespace {

TEST(SystemSymbolsTest, EverySymbolHasAVisibleGlyph) {
  const char* symbols[] = {"xserve",
                           "lock.shield",
                           "exclamationmark.triangle",
                           "clock.arrow.trianglehead.2.counterclockwise.rotate.90",
                           "arrow.down.circle",
                           "internaldrive",
                           "gauge.with.dots.needle.33percent",
                           "checkmark.circle",
                           "arrow.up.arrow.down.circle",
                           "chevron.left",
                           "chevron.right",
                           "arrow.clockwise",
                           "info.circle"};
  // Thirteen 64-pixel columns, one per symbol; each 48-pixel glyph sits 8 pixels in from its
  // column's corner.
  QImage sheet(64 * 13, 64, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  int column = 0;
  for (const char* symbol : symbols) {
    painter.drawPixmap(column++ * 64 + 8, 8,
                       systemSymbolPixmap(QString::fromLatin1(symbol), 48, Qt::black));
    const QImage glyph =
        systemSymbolPixmap(QString::fromLatin1(symbol), 24, QColor(255, 0, 0)).toImage();
    int inked = 0;
    for (int y = 0; y < glyph.height(); ++y) {
      for (int x = 0; x < glyph.width(); ++x) {
        const QColor pixel = glyph.pixelColor(x, y);
        // Only pixels more than half opaque count as ink, so faint edge pixels neither add to the
        // count nor face the colour checks.
        if (pixel.alpha() > 128) {
          ++inked;
          EXPECT_EQ(pixel.red(), 255) << symbol;
          EXPECT_EQ(pixel.green(), 0) << symbol;
        }
      }
    }
    // More than 20 inked pixels rules out an empty or nearly empty glyph.
    EXPECT_GT(inked, 20) << symbol;
  }
  painter.end();
  QDir().mkpath(QStringLiteral(TARNWELL_SCREENSHOT_DIR));
  EXPECT_TRUE(sheet.save(QStringLiteral(TARNWELL_SCREENSHOT_DIR "/symbols.png")));
}

}  // namespace
}  // namespace tarnwell
