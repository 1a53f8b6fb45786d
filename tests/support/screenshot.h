#pragma once

#include <QString>
#include <QWidget>

namespace tarnwell::testing {

// Renders the widget and writes it to the screenshots folder of the build as `name`.png;
// returns the file's path, or an empty text when it could not be written.
QString saveScreenshot(QWidget& widget, const QString& name);

}  // namespace tarnwell::testing
