#pragma once

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPalette>
#include <QSettings>
#include <QString>
#include <vector>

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

// A darker scheme as a desktop's Qt colour settings ship it: white text, near-black windows
// and lighter grey fields and buttons, so boxes drawn on a field are lighter than the window.
inline QPalette darkerPalette() {
  QPalette palette;
  const QColor text(255, 255, 255);
  const QColor window(0x22, 0x20, 0x20);
  const QColor base(0x3d, 0x3d, 0x3d);
  const QColor button(0x42, 0x42, 0x45);
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Window, window);
    palette.setColor(group, QPalette::Base, base);
    palette.setColor(group, QPalette::AlternateBase, QColor(0x5c, 0x5b, 0x5a));
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::Button, button);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::BrightText, text);
    palette.setColor(group, QPalette::Highlight, QColor(0x12, 0x60, 0x8a));
    palette.setColor(group, QPalette::HighlightedText, QColor(0xf9, 0xf9, 0xf9));
    palette.setColor(group, QPalette::Link, QColor(0x09, 0x86, 0xd3));
    palette.setColor(group, QPalette::LinkVisited, QColor(0xa7, 0x0b, 0x06));
    palette.setColor(group, QPalette::ToolTipBase, QColor(0x3f, 0x3f, 0x36));
    palette.setColor(group, QPalette::ToolTipText, text);
    palette.setColor(group, QPalette::PlaceholderText, QColor(255, 255, 255, 128));
    palette.setColor(group, QPalette::Light, QColor(0x97, 0x97, 0x97));
    palette.setColor(group, QPalette::Midlight, QColor(0x5e, 0x5c, 0x5b));
    palette.setColor(group, QPalette::Mid, QColor(0x4a, 0x49, 0x47));
    palette.setColor(group, QPalette::Dark, QColor(0x30, 0x2f, 0x2e));
    palette.setColor(group, QPalette::Shadow, QColor(0xe7, 0xe4, 0xe0));
  }
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
  }
  palette.setColor(QPalette::Disabled, QPalette::Window, window);
  palette.setColor(QPalette::Disabled, QPalette::Base, base);
  palette.setColor(QPalette::Disabled, QPalette::Button, button);
  return palette;
}

struct ColorScheme {
  QString name;
  QPalette palette;
};

// The colour schemes a desktop's Qt colour settings tool ships (qt6ct, from scripts/install-deps):
// each file lists the colours of every palette role in role order, per colour group.
inline std::vector<ColorScheme> shippedColorSchemes() {
  std::vector<ColorScheme> schemes;
  const QDir folder(QStringLiteral("/usr/share/qt6ct/colors"));
  for (const QString& file : folder.entryList({QStringLiteral("*.conf")}, QDir::Files)) {
    QSettings settings(folder.filePath(file), QSettings::IniFormat);
    QPalette palette;
    const struct {
      const char* key;
      QPalette::ColorGroup group;
    } groups[] = {{"ColorScheme/active_colors", QPalette::Active},
                  {"ColorScheme/inactive_colors", QPalette::Inactive},
                  {"ColorScheme/disabled_colors", QPalette::Disabled}};
    for (const auto& [key, group] : groups) {
      const QStringList colors = settings.value(QString::fromLatin1(key)).toStringList();
      for (int role = 0; role < colors.size() && role < QPalette::NColorRoles; ++role) {
        palette.setColor(group, static_cast<QPalette::ColorRole>(role), QColor(colors[role]));
      }
    }
    schemes.push_back({QFileInfo(file).completeBaseName(), palette});
  }
  return schemes;
}

// The dark scheme above and every shipped scheme that draws light text on a dark window.
inline std::vector<ColorScheme> darkColorSchemes() {
  std::vector<ColorScheme> schemes{{QStringLiteral("dark"), darkPalette()}};
  for (ColorScheme& scheme : shippedColorSchemes()) {
    if (scheme.palette.color(QPalette::WindowText).lightness() >
        scheme.palette.color(QPalette::Window).lightness()) {
      schemes.push_back(std::move(scheme));
    }
  }
  return schemes;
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
