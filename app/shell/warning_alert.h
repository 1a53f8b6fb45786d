#pragma once

#include <QString>
#include <QWidget>

namespace tarnwell {

// Something Halvane could not do while it goes on: `text` says what, `details` why.
struct WarningText {
  QString text;
  QString details;
};

// Shows `warning` as a plain-text alert over `window` (paths in it may hold anything) without
// holding up the caller; the alert is deleted once closed.
void showWarningAlert(QWidget& window, const WarningText& warning, const QString& objectName);

}  // namespace tarnwell
