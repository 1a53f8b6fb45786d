/*
 * Registers with the database manager a stop report that shows its message in a modal critical
 * message box.
 */
#include "app/shell/stop_alert.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <string>

#include "data/store/database_manager.h"
#include "platform/printable_name.h"

namespace tarnwell {
namespace {

void showStopAlert(const std::string& message) {
  const QCoreApplication* application = QCoreApplication::instance();
  // A modal exec needs an application and its GUI thread, and the offscreen platform has no screen
  // to answer it.
  if (application == nullptr || QThread::currentThread() != application->thread() ||
      QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    return;
  }
  // The message holds paths, which may hold anything.
  QMessageBox alert(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromStdString(printableName(message)), QMessageBox::Ok);
  // Plain text, so markup-like characters in a path are shown as written.
  alert.setTextFormat(Qt::PlainText);
  alert.exec();
}

}  // namespace

void showStopReasonsInAnAlert() { DatabaseManager::setStopReport(showStopAlert); }

}  // namespace tarnwell
