#include "dashboard/views/styled_label.h"

namespace tarnwell {

QLabel* makeStyledLabel(const QString& text, const QFont& font, const QColor& color,
                        const QString& objectName) {
  auto* label = new QLabel(text);
  label->setFont(font);
  setLabelColor(label, color);
  if (!objectName.isEmpty()) label->setObjectName(objectName);
  return label;
}

void setLabelColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace tarnwell
