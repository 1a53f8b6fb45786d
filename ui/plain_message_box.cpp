#include "ui/plain_message_box.h"

#include <QLabel>

namespace tarnwell {

void makeMessageBoxPlain(QMessageBox& box) {
  for (QLabel* label : box.findChildren<QLabel*>()) {
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
  }
}

}  // namespace tarnwell
