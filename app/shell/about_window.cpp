/*
 * Lays out the About window's content and places it in a fixed-size window. AboutView stacks an
 * optional icon, the name and a grey version line between two stretches. AboutWindow adds it to a
 * margin-free layout, wires Escape to close and centres itself on the primary screen.
 * halvaneAboutInfo() gathers the values from the application icon and the build constants.
 */
#include "app/shell/about_window.h"

#include <QApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/build_info.h"
#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/palette_follower.h"

namespace tarnwell {
namespace {

constexpr int kIconSize = 64;

QLabel* centredLabel(const QString& text, const QString& name, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFont(font);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

}  // namespace

AboutView::AboutView(const AboutInfo& info, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("aboutView"));
  auto* stack = new QVBoxLayout(this);
  // The stretches at the top and bottom centre the labels vertically between these margins.
  stack->setContentsMargins(32, 8, 32, 20);
  stack->setSpacing(8);
  stack->addStretch(1);
  if (!info.icon.isNull()) {
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    // The pixmap is asked for at the device pixel ratio, and the fixed size with scaled contents
    // keeps it 64 logical pixels across.
    icon->setPixmap(info.icon.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
    icon->setFixedSize(kIconSize, kIconSize);
    icon->setScaledContents(true);
    stack->addWidget(icon, 0, Qt::AlignHCenter);
  }
  const QString name = info.name.isEmpty() ? QStringLiteral("Halvane") : info.name;
  stack->addWidget(
      centredLabel(name, QStringLiteral("aboutName"), Design::font(13, QFont::Bold), this));
  auto* version = centredLabel(versionLine(info), QStringLiteral("aboutVersion"),
                               Design::subheadlineFont(), this);
  // The version line takes the secondary label colour through the palette.
  setPaletteTone(*version, QPalette::WindowText, Design::Colors::labelSecondary());
  stack->addWidget(version);
  stack->addStretch(1);
  // The 284-pixel width is centred inside the window's 300.
  setFixedWidth(kWidth);
}

QString AboutView::versionLine(const AboutInfo& info) {
  // With version "1.0.0" and build "42" this gives "Version 1.0.0 (42)".
  return QStringLiteral("Version %1 (%2)").arg(info.version, info.buildText);
}

AboutWindow::AboutWindow(const AboutInfo& info, QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("aboutWindow"));
  setWindowTitle(QStringLiteral("About Halvane"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // A closed window stays alive; AppDelegate deletes it when it is replaced or when the delegate
  // is destroyed.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new AboutView(info, this), 0, Qt::AlignHCenter);
  setFixedSize(kSize);
  // Escape closes the window like its close button.
  new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
  // Without a primary screen the window system chooses the position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

AboutInfo halvaneAboutInfo() {
  return {QApplication::windowIcon(), QStringLiteral("Halvane"),
          QString::fromLatin1(kHalvaneVersion), QString::fromLatin1(kHalvaneBuild)};
}

}  // namespace tarnwell
