#pragma once

#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace tarnwell {

// The application's name and version for the About window.
struct AboutInfo {
  QIcon icon;         // left out when null
  QString name;       // "Halvane" when empty
  QString version;    // the short version, "1.0.0"
  QString buildText;  // the build number
};

// The About window's content: icon, bold name and "Version X (build)", centred.
class AboutView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 284;

  explicit AboutView(const AboutInfo& info, QWidget* parent = nullptr);

  // "Version " + version + " (" + build + ")".
  [[nodiscard]] static QString versionLine(const AboutInfo& info);
};

// A titled, closable window of 300 × 220 holding an AboutView, centred on its screen. It is not
// deleted when closed.
class AboutWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize kSize{300, 220};

  explicit AboutWindow(const AboutInfo& info, QWidget* parent = nullptr);
};

// This build's icon, name, version and build number.
[[nodiscard]] AboutInfo halvaneAboutInfo();

}  // namespace tarnwell
