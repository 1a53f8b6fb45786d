#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <functional>

#include "tests/app/support/app_fixture.h"
#include "tests/support/dark_palette.h"
#include "tests/support/pointer.h"
#include "tests/support/screenshot.h"
#include "ui/design_colors.h"

namespace tarnwell {
namespace {

using testing::AppFixture;

// The contrast of a text as drawn: its strongest pixel against the colour most of its
// rectangle has, read from the whole window's picture so boxes and bars behind it count.
double drawnContrast(const QImage& shot, const QRect& rect) {
  QHash<QRgb, int> counts;
  const QRect inside = rect.intersected(shot.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[shot.pixel(x, y) | 0xff000000];
  }
  QRgb background = 0;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) std::tie(background, most) = std::pair(it.key(), it.value());
  }
  double strongest = 1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    strongest =
        std::max(strongest, Design::Colors::contrastRatio(QColor(it.key()), QColor(background)));
  }
  return strongest;
}

// Warning red and orange, and the running green, are the design's own in every theme.
bool inAccentColour(const QWidget& widget) {
  const QRgb colour = widget.palette().color(widget.foregroundRole()).rgb();
  return colour == Design::Colors::systemRed().rgb() ||
         colour == Design::Colors::systemOrange().rgb() ||
         colour == Design::Colors::systemGreen().rgb();
}

// Every enabled text (labels and buttons with text) of `window` that shows reads at 4.5:1, but
// for texts in the design's accent colours.
void expectTextsRead(QWidget& window, const QString& where) {
  const QImage shot = window.grab().toImage();
  int checked = 0;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&window) || !widget->isEnabled() || inAccentColour(*widget)) continue;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    if (text.trimmed().isEmpty()) continue;
    const QRect rect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    EXPECT_GE(drawnContrast(shot, rect), 4.5)
        << where.toStdString() << ": \"" << text.toStdString() << "\" ("
        << widget->objectName().toStdString() << ")";
    ++checked;
  }
  EXPECT_GT(checked, 0) << where.toStdString();
}

void expectIconsRead(QToolBar& toolbar) {
  const QImage shot = toolbar.grab().toImage();
  for (auto* button : toolbar.findChildren<QAbstractButton*>()) {
    if (button->icon().isNull() || !button->isEnabled()) continue;
    const QRect rect(button->mapTo(&toolbar, QPoint(0, 0)), button->size());
    EXPECT_GE(drawnContrast(shot, rect), 4.5) << button->objectName().toStdString();
  }
}

// Opens the settings window and shows each of its tabs by a click on it; false when the window
// did not show.
bool forEachSettingsTab(AppFixture& fixture,
                        const std::function<void(SettingsWindow&, const QString&)>& visit) {
  fixture.app().showSettingsWindow();
  SettingsWindow* settings = fixture.app().settingsWindow();
  if (!QTest::qWaitForWindowExposed(settings)) return false;
  auto* tabs = settings->findChild<QTabWidget*>(QStringLiteral("settingsTabs"));
  for (int tab = 0; tab < tabs->count(); ++tab) {
    testing::clickAt(tabs->tabBar(), tabs->tabBar()->tabRect(tab).center());
    QTest::qWait(50);
    visit(*settings, tabs->tabText(tab));
  }
  return true;
}

// The settings window (every tab) and the main window's toolbar under a dark scheme set before
// they were made, as a desktop theme is.
TEST(ThemesTest, TextReadsOnADarkPalette) {
  const testing::ScopedPalette dark(testing::darkPalette());
  AppFixture fixture;
  ASSERT_TRUE(fixture.launchLoaded());
  auto* toolbar = fixture.app().mainWindow().findChild<QToolBar*>();
  ASSERT_NE(toolbar, nullptr);
  expectTextsRead(*toolbar, QStringLiteral("toolbar"));
  expectIconsRead(*toolbar);

  ASSERT_TRUE(forEachSettingsTab(fixture, [](SettingsWindow& settings, const QString& tab) {
    expectTextsRead(settings, tab);
  }));
}

// Every window once in the light palette and once in a dark one, for a look.
TEST(ThemesTest, EveryWindowInLightAndDark) {
  const struct {
    const char* suffix;
    QPalette palette;
  } themes[] = {{"light", QApplication::palette()}, {"dark", testing::darkPalette()}};
  for (const auto& theme : themes) {
    SCOPED_TRACE(theme.suffix);
    const testing::ScopedPalette scheme(theme.palette);
    AppFixture fixture;
    ASSERT_TRUE(fixture.launchLoaded());
    auto save = [&](QWidget& window, const QString& name) {
      EXPECT_FALSE(testing::saveScreenshot(window, name + "_" + theme.suffix).isEmpty());
    };
    save(fixture.app().mainWindow(), QStringLiteral("theme_main_window"));
    ASSERT_TRUE(forEachSettingsTab(fixture, [&](SettingsWindow& settings, const QString& tab) {
      save(settings, QStringLiteral("theme_settings_") + tab.toLower());
    }));
    fixture.delegate().showAboutPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fixture.delegate().aboutWindow()));
    save(*fixture.delegate().aboutWindow(), QStringLiteral("theme_about_window"));
  }
}

}  // namespace
}  // namespace tarnwell
