#include "ui/styled_label.h"

#include <QTextDocument>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/palette_follower.h"

namespace tarnwell {

QLabel* makeStyledLabel(const QString& text, const QFont& font, const Tone& color,
                        const QString& objectName) {
  auto* label = new QLabel(text);
  // What a label shows may come from outside (a name in a dataset): it is never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  setLabelColor(label, color);
  if (!objectName.isEmpty()) label->setObjectName(objectName);
  return label;
}

QLabel* makeSectionTitle(const QString& text) {
  return makeStyledLabel(text, Design::font(13, QFont::DemiBold), Design::Colors::labelPrimary(),
                         QStringLiteral("sectionTitle"));
}

void setPlainToolTip(QWidget& widget, const QString& text) {
  widget.setToolTip(text.isEmpty() ? QString()
                                   : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap));
}

void setLabelColor(QLabel* label, const Tone& color) {
  setPaletteTone(*label, QPalette::WindowText, color);
  // Inside a button a label would otherwise take the button's text role.
  label->setForegroundRole(QPalette::WindowText);
}

}  // namespace tarnwell
