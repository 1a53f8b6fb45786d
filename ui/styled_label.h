#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include "ui/tone.h"

namespace tarnwell {

// A label with the given font and text colour, named for lookup when a name is given; its text
// is plain, never markup.
[[nodiscard]] QLabel* makeStyledLabel(const QString& text, const QFont& font, const Tone& color,
                                      const QString& objectName = QString());

// The title over a dashboard section, named "sectionTitle".
[[nodiscard]] QLabel* makeSectionTitle(const QString& text);

// A tooltip that shows `text` as written: Qt would read one that looks like markup as markup.
void setPlainToolTip(QWidget& widget, const QString& text);

// Recolours a label's text; a tone that follows the palette keeps following it.
void setLabelColor(QLabel* label, const Tone& color);

}  // namespace tarnwell
