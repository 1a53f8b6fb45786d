#pragma once

#include <QFont>

namespace tarnwell::Design {

// The system font at a size in points; one point is one device-independent pixel here.
[[nodiscard]] QFont font(int points, QFont::Weight weight = QFont::Normal);

// The platform's standard text styles the dashboard names.
[[nodiscard]] QFont headlineFont();
[[nodiscard]] QFont subheadlineFont();

}  // namespace tarnwell::Design
