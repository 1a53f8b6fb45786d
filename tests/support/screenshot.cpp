#include "tests/support/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

namespace tarnwell::testing {

QString saveScreenshot(QWidget& widget, const QString& name) {
  QDir().mkpath(QStringLiteral(TARNWELL_SCREENSHOT_DIR));
  QApplication::processEvents();
  const QString path = QStringLiteral(TARNWELL_SCREENSHOT_DIR "/%1.png").arg(name);
  return widget.grab().save(path) ? path : QString();
}

}  // namespace tarnwell::testing
