#include "ui/styled_label.h"

#include "ui/design_colors.h"
#include "ui/design_fonts.h"

namespace tarnwell {

QLabel* makeStyledLabel(const QString& text, const QFont& font, const QColor& color,
                        const QString& objectName) {
  auto* label = new QLabel(text);
  label->setFont(font);
  setLabelColor(label, color);
  if (!objectName.isEmpty()) label->setObjectName(objectName);
  return label;
}

QLabel* makeSectionTitle(const QString& text) {
  return makeStyledLabel(text, Design::font(13, QFont::DemiBold), Design::Colors::labelPrimary(),
                         QStringLiteral("sectionTitle"));
}

void setLabelColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  // Inside a button a label would otherwise take the button's text role.
  label->setForegroundRole(QPalette::WindowText);
}

}  // namespace tarnwell
