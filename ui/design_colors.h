#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QString>

#include "ui/tone.h"

namespace tarnwell::Design::Colors {

// The system colours the design names by role. They follow the palette, so a dark theme reads:
// labels, shades and fills are the palette's text colour at the design's opacities (black at
// those opacities in a light palette), backgrounds are the palette's own.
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

// As shade(), for texts and symbols: in a dark palette it rises until it reads at 4.5:1.
[[nodiscard]] QColor readableShade(double opacity,
                                   const QPalette& palette = QGuiApplication::palette());

// As readableShade(), for marks a pixel thin (a "|" between texts, small outlined symbols), whose
// edges take more of their contrast: in a dark palette they rise further.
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

// The window colour a check box is given: a style draws the box's edge a little darker than
// it, which sinks into a dark window; on a dark palette it is the text colour, so the box shows.
[[nodiscard]] Tone checkBoxWindowTone();

// The design's accent colours: the same in every theme.
[[nodiscard]] const QColor& chartCached();
[[nodiscard]] const QColor& chartNonCached();

// Category palettes; each takes the row's display name, never its key.
[[nodiscard]] QColor contentType(const QString& name);
[[nodiscard]] QColor trafficDestination(const QString& name);
[[nodiscard]] QColor deviceType(const QString& name);

// The system colours the page uses besides the tokens. Red and orange colour texts: in a dark
// palette they are lightened until they read; the green only marks a dot.
[[nodiscard]] QColor systemRed(const QPalette& palette = QGuiApplication::palette());
[[nodiscard]] QColor systemGreen();
[[nodiscard]] QColor systemOrange(const QPalette& palette = QGuiApplication::palette());

}  // namespace tarnwell::Design::Colors
