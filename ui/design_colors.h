#pragma once

#include <QColor>
#include <QString>

namespace tarnwell::Design::Colors {

// The dashboard's six colour tokens, created once on first use.
[[nodiscard]] const QColor& fillQuaternary();
[[nodiscard]] const QColor& fillTertiary();
[[nodiscard]] const QColor& labelPrimary();
[[nodiscard]] const QColor& labelSecondary();
[[nodiscard]] const QColor& chartCached();
[[nodiscard]] const QColor& chartNonCached();

// Category palettes; each takes the row's display name, never its key.
[[nodiscard]] QColor contentType(const QString& name);
[[nodiscard]] QColor trafficDestination(const QString& name);
[[nodiscard]] QColor deviceType(const QString& name);

// The system colours the page uses besides the tokens.
[[nodiscard]] QColor systemRed();
[[nodiscard]] QColor systemGreen();
[[nodiscard]] QColor systemOrange();

// Black at the given opacity (0 to 1), for the fixed shades the widgets use.
[[nodiscard]] QColor blackAt(double opacity);

}  // namespace tarnwell::Design::Colors
