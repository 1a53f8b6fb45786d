#include "app/shell/warning_alert.h"

#include <QMessageBox>

#include "ui/plain_message_box.h"

namespace tarnwell {

void showWarningAlert(QWidget& window, const WarningText& warning, const QString& objectName) {
  auto* box = new QMessageBox(&window);
  box->setObjectName(objectName);
  box->setTextFormat(Qt::PlainText);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("Halvane"));
  box->setText(warning.text);
  box->setInformativeText(warning.details);
  box->addButton(QMessageBox::Ok);
  makeMessageBoxPlain(*box);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace tarnwell
