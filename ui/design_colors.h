#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QString>

#include "ui/tone.h"

namespace tarnwell::Design::Colors {

// The system colours the design names by role. They follow the palette, so every theme reads:
// labels, shades and fills are the palette's text colour at the design's opacities (black at
// those opacities on the design's own light surfaces), backgrounds are the palette's own.
enum class SystemRole {
  labelPrimary,
  labelSecondary,
  separator,
  fillTertiary,
  fillQuaternary,
  selection,
  controlBackground,
  windowBackground,
};

[[nodiscard]] QColor systemColor(SystemRole role,
                                 const QPalette& palette = QGuiApplication::palette());

// The palette's text colour at the given opacity (0 to 1), for the design's fixed shades.
[[nodiscard]] QColor shade(double opacity, const QPalette& palette = QGuiApplication::palette());

// As shade(), for texts and symbols: off the design's own surfaces it rises until it reads at
// 4.5:1 on every surface the page draws.
[[nodiscard]] QColor readableShade(double opacity,
                                   const QPalette& palette = QGuiApplication::palette());

// As readableShade(), for marks a pixel thin (a "|" between texts, small outlined symbols), whose
// edges take more of their contrast: off the design's own surfaces they rise further.
[[nodiscard]] QColor readableMarkShade(double opacity,
                                       const QPalette& palette = QGuiApplication::palette());

// The contrast ratio of two opaque colours, from 1 to 21.
[[nodiscard]] double contrastRatio(const QColor& first, const QColor& second);

// The role colours under their design names, following the application's palette.
[[nodiscard]] Tone fillQuaternary();
[[nodiscard]] Tone fillTertiary();
[[nodiscard]] Tone labelPrimary();
[[nodiscard]] Tone labelSecondary();

// The colours above as tones that follow the application's palette.
[[nodiscard]] Tone roleTone(SystemRole role);
[[nodiscard]] Tone shadeTone(double opacity);
[[nodiscard]] Tone readableShadeTone(double opacity);
[[nodiscard]] Tone readableMarkShadeTone(double opacity);
[[nodiscard]] Tone redTone();
[[nodiscard]] Tone orangeTone();

// The colour of the ring around the control that has the keyboard focus: the highlight where it
// stands out at 3:1 on every surface the page draws, else moved towards the text colour.
[[nodiscard]] QColor focusColor(const QPalette& palette = QGuiApplication::palette());

// The window and highlight colours a form control (switch, slider) is given. A style draws the
// control's edge a little darker than the window, which sinks into any window but the design's
// own, and its focused edge and a slider's filled part from the highlight: off the design's
// surfaces they are the text colour and a highlight that stands out at 4.5:1.
[[nodiscard]] Tone controlWindowTone();
[[nodiscard]] Tone controlHighlightTone();

// The design's accent colours: the same in every theme.
[[nodiscard]] const QColor& chartCached();
[[nodiscard]] const QColor& chartNonCached();

// Category palettes; each takes the row's display name, never its key.
[[nodiscard]] QColor contentType(const QString& name);
[[nodiscard]] QColor trafficDestination(const QString& name);
[[nodiscard]] QColor deviceType(const QString& name);

// The system colours the page uses besides the tokens. Red and orange colour texts: off the
// design's own surfaces they move towards the text colour until they read; the green only
// marks a dot.
[[nodiscard]] QColor systemRed(const QPalette& palette = QGuiApplication::palette());
[[nodiscard]] QColor systemGreen();
[[nodiscard]] QColor systemOrange(const QPalette& palette = QGuiApplication::palette());

}  // namespace tarnwell::Design::Colors
