#pragma once

#include <QApplication>
#include <QPalette>

namespace tarnwell::testing {

// A dark desktop scheme as Qt applications get it from a platform theme (the colours of a
// common dark desktop theme): light text on dark grey windows and darker fields.
inline QPalette darkPalette() {
  QPalette palette;
  const QColor text(239, 240, 241);
  const QColor window(49, 54, 59);
  const QColor base(35, 38, 41);
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Window, window);
    palette.setColor(group, QPalette::Base, base);
    palette.setColor(group, QPalette::AlternateBase, window);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::Button, window);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::Highlight, QColor(61, 174, 233));
    palette.setColor(group, QPalette::HighlightedText, QColor(252, 252, 252));
    palette.setColor(group, QPalette::ToolTipBase, window);
    palette.setColor(group, QPalette::ToolTipText, text);
    palette.setColor(group, QPalette::PlaceholderText, QColor(161, 169, 177));
    palette.setColor(group, QPalette::Light, QColor(64, 70, 76));
    palette.setColor(group, QPalette::Midlight, QColor(59, 64, 69));
    palette.setColor(group, QPalette::Mid, QColor(43, 47, 52));
    palette.setColor(group, QPalette::Dark, QColor(30, 33, 36));
    palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
  }
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(110, 113, 116));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(101, 104, 106));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 113, 116));
  palette.setColor(QPalette::Disabled, QPalette::Window, window);
  palette.setColor(QPalette::Disabled, QPalette::Base, base);
  palette.setColor(QPalette::Disabled, QPalette::Button, window);
  return palette;
}

// Gives the application `palette` for its lifetime, as a theme set at start-up does; windows
// made afterwards take their colours from it.
class ScopedPalette {
 public:
  explicit ScopedPalette(const QPalette& palette) : saved_(QApplication::palette()) {
    QApplication::setPalette(palette);
  }
  ScopedPalette(const ScopedPalette&) = delete;
  ScopedPalette& operator=(const ScopedPalette&) = delete;
  ~ScopedPalette() { QApplication::setPalette(saved_); }

 private:
  QPalette saved_;
};

}  // namespace tarnwell::testing
