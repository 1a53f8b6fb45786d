#pragma once

#include <QString>

class QWidget;

namespace tarnwell {

// The narrowest window whose title bar shows `title` whole: the title in the bold face window
// managers draw titles in, beside the frame's icon and its three buttons.
[[nodiscard]] int wholeTitleWidth(const QString& title);

// Keeps `window` at least wide enough for its title, so a small dialog does not cut it short.
void keepTitleWhole(QWidget& window);

}  // namespace tarnwell
