#pragma once

#include <QPalette>
#include <functional>

#include "ui/tone.h"

class QWidget;

namespace tarnwell {

// Runs `apply` now and again after every change of the application's palette, for colours a
// widget bakes in when it is built (style sheets, icons, palette roles), so open windows take
// a new theme. Calling it again for the same widget and `key` replaces the earlier `apply`;
// it ends with the widget.
void followPalette(QWidget& widget, const QString& key, std::function<void()> apply);

// Gives `role` of the widget's palette the colour of `tone`, now and after every palette change.
void setPaletteTone(QWidget& widget, QPalette::ColorRole role, const Tone& tone);

}  // namespace tarnwell
