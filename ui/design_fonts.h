#pragma once

#include <QFont>

namespace tarnwell::Design {

// The system font at a size in points; one point is one device-independent pixel here.
[[nodiscard]] QFont font(int points, QFont::Weight weight = QFont::Normal);

// The platform's standard text styles the dashboard names.
[[nodiscard]] QFont headlineFont();
[[nodiscard]] QFont subheadlineFont();

// The system's fixed-width font; a theme that names none (or a proportional one) for it leaves
// `candidate` proportional, and then the fontconfig monospace face stands in.
[[nodiscard]] QFont fixedFont(const QFont& candidate);
[[nodiscard]] QFont fixedFont();

}  // namespace tarnwell::Design
