// Pictures of the application's windows as the user sees them. Each is saved for a person to
// look at and checked here for what it must show: the texts of the widgets in the grabbed window,
// and ink in the picture where each of them sits.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include "tests/app/support/app_fixture.h"
#include "tests/support/hang_limit.h"
#include "tests/support/screenshot.h"
#include "ui/color_dot.h"
#include "ui/design_colors.h"

namespace tarnwell {
namespace {

using Period = DashboardViewModel::Period;
using testing::AppFixture;

// Waits until the model stops loading, then pauses 100 ms more so the widgets repaint before a
// picture is taken. The comma expression makes that pause count as true, so only a loading timeout
// returns false.
bool loadedAfter(DashboardViewModel& model) {
  return QTest::qWaitFor([&] { return !model.isLoading(); }, testing::kHangLimitMs) &&
         (QTest::qWait(100), true);
}

// The number of distinct colours in `rect` of `image`: 1 for a blank area.
int coloursIn(const QImage& image, const QRect& rect) {
  QSet<QRgb> colours;
  // Clipping to the image keeps pixel() in range when a widget reaches past the picture's edge. An
  // area wholly outside gives an empty rectangle, so neither loop runs and 0 is returned.
  const QRect area = rect.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

// `widget`'s area in the picture of its window `top`.
QRect areaIn(const QWidget& top, const QWidget& widget) {
  // mapTo gives the widget's top-left in its top-level's coordinates, which are the same
  // coordinates as a grab of that top-level.
  return QRect(widget.mapTo(&top, QPoint(0, 0)), widget.size());
}

// Looks up a child by object name. A missing one records a failure naming it and returns null.
template <class T>
T* child(const QWidget& parent, const char* name) {
  T* widget = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_TRUE(widget) << name;
  return widget;
}

// A visible label with the text, drawn in the picture.
void expectShownText(const QWidget& top, const QImage& picture, const QLabel* label,
                     const QString& text) {
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->isVisible()) << text.toStdString();
  EXPECT_EQ(label->text(), text);
  // More than two distinct colours in the label's area counts as drawn text; a plain background
  // alone gives 1.
  EXPECT_GT(coloursIn(picture, areaIn(top, *label)), 2) << "no ink for " << text.toStdString();
}

TEST(AppScreenshotsTest, MainWindowWithItsToolbar) {
  AppFixture fixture;
  ASSERT_TRUE(fixture.launchLoaded());
  auto& model = fixture.model();
  QMainWindow& window = fixture.app().mainWindow();
  // Each shot sets the period and service state, names the segment button that must be the checked
  // one, and gives the file name. Week appears twice, so that period is shot both running and
  // stopped.
  const struct {
    Period period;
    bool running;
    const char* segment;
    const char* name;
  } shots[] = {{Period::day, true, "segmentDay", "main_window_day_running"},
               {Period::week, true, "segmentWeek", "main_window_week_running"},
               {Period::month, false, "segmentMonth", "main_window_month_stopped"},
               {Period::week, false, "segmentWeek", "main_window_week_stopped"}};
  for (const auto& shot : shots) {
    SCOPED_TRACE(shot.name);
    model.setSelectedPeriod(shot.period);
    model.setIsServiceRunning(shot.running);
    ASSERT_TRUE(loadedAfter(model));
    const QString path = testing::saveScreenshot(window, QString::fromLatin1(shot.name));
    ASSERT_FALSE(path.isEmpty());
    const QImage picture(path);
    ASSERT_FALSE(picture.isNull());
    // More than 20 colours across the whole window rules out a blank grab before the per-widget
    // checks.
    EXPECT_GT(coloursIn(picture, picture.rect()), 20) << "a blank window";

    expectShownText(window, picture, child<QLabel>(window, "periodTitle"), model.periodTitle());
    const auto* segment = child<QPushButton>(window, shot.segment);
    ASSERT_TRUE(segment);
    EXPECT_TRUE(segment->isChecked());
    EXPECT_GT(coloursIn(picture, areaIn(window, *segment)), 2);
    // QLatin1String compares the text rather than the pointers, so only the two segments the shot
    // does not name must be unchecked.
    for (const char* other : {"segmentDay", "segmentWeek", "segmentMonth"}) {
      if (QLatin1String(other) != QLatin1String(shot.segment)) {
        EXPECT_FALSE(child<QPushButton>(window, other)->isChecked()) << other;
      }
    }
    const auto* status = child<QLabel>(window, "serviceLabel");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Content Caching — ")));
    expectShownText(window, picture, status, status->text());
    // The dot's centre carries the service's colour.
    const auto* dot = child<ColorDot>(window, "serviceDot");
    ASSERT_TRUE(dot);
    // Reads a single pixel at the dot's centre, so the dot's fill must cover its middle exactly in
    // the expected design colour.
    const QColor centre = picture.pixelColor(areaIn(window, *dot).center());
    EXPECT_EQ(centre.rgb(),
              (shot.running ? Design::Colors::systemGreen() : Design::Colors::systemRed()).rgb());
  }
}

// The window with one of its menus open over it, as the user sees it; the picture is also
// returned.
QImage saveWithMenuOpen(QMainWindow& window, QMenu& menu, const QString& name) {
  // Pops the menu up just below its title in the menu bar, mapping that point to screen
  // coordinates for popup().
  const QPoint below = window.menuBar()->actionGeometry(menu.menuAction()).bottomLeft();
  menu.popup(window.menuBar()->mapToGlobal(below));
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu, testing::kHangLimitMs));
  QTest::qWait(150);
  // A grab of the main window leaves out the separate popup, so the menu's own grab is painted
  // onto it at the menu's position mapped into window coordinates.
  QImage image = window.grab().toImage();
  QPainter painter(&image);
  painter.drawPixmap(window.mapFromGlobal(menu.pos()), menu.grab());
  painter.end();
  // Creates the screenshot folder before saving. The image returned is the composed one in memory,
  // not one read back from disk.
  QDir().mkpath(QStringLiteral(TARNWELL_SCREENSHOT_DIR));
  EXPECT_TRUE(image.save(QStringLiteral(TARNWELL_SCREENSHOT_DIR "/%1.png").arg(name)));
  return image;
}

// Each item of the open menu is listed in order and drawn where the menu puts it.
void expectMenuShows(QMainWindow& window, QMenu& menu, const QStringList& items,
                     const QString& name) {
  SCOPED_TRACE(name.toStdString());
  const QImage picture = saveWithMenuOpen(window, menu, name);
  EXPECT_TRUE(menu.isVisible());
  QStringList shown;
  // This is the same offset used when the menu's grab was painted in, so each actionGeometry
  // shifted by it lands on that item's pixels.
  const QPoint origin = window.mapFromGlobal(menu.pos());
  for (QAction* action : menu.actions()) {
    // Separators and hidden items are left out of both the list and the ink check, matching the
    // expected lists, which have no "-" entries.
    if (action->isSeparator() || !action->isVisible()) continue;
    shown << action->text();
    const QRect itemArea = menu.actionGeometry(action).translated(origin);
    EXPECT_TRUE(picture.rect().contains(itemArea)) << action->text().toStdString();
    EXPECT_GT(coloursIn(picture, itemArea), 2) << "no ink for " << action->text().toStdString();
  }
  menu.hide();
  EXPECT_EQ(shown, items);
}

TEST(AppScreenshotsTest, ViewAndHelpMenusOpen) {
  AppFixture fixture;
  ASSERT_TRUE(fixture.launchLoaded());
  auto& window = fixture.app().mainWindow();
  expectMenuShows(window, fixture.app().menus().viewMenu(),
                  {"Day", "Week", "Month", "Previous", "Next"},
                  QStringLiteral("main_window_view_menu"));
  expectMenuShows(window, fixture.app().menus().helpMenu(),
                  {"Content Caching Overview (Apple Doc)", "Content Caching Metrics (Apple Doc)",
                   "Monitoring with Prometheus", "Monitoring with Nagios", "Halvane Homepage",
                   "Check for Updates…", "About Halvane"},
                  QStringLiteral("main_window_help_menu"));
}

TEST(AppScreenshotsTest, AboutWindow) {
  AppFixture fixture(0);
  fixture.delegate().showAboutPanel();
  QWidget* about = fixture.delegate().aboutWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about, testing::kHangLimitMs));
  const QString path = testing::saveScreenshot(*about, QStringLiteral("about_window"));
  ASSERT_FALSE(path.isEmpty());
  const QImage picture(path);
  EXPECT_EQ(about->windowTitle(), "About Halvane");
  expectShownText(*about, picture, child<QLabel>(*about, "aboutName"), "Halvane");
  const auto* version = child<QLabel>(*about, "aboutVersion");
  ASSERT_TRUE(version);
  EXPECT_TRUE(version->text().startsWith("Version ")) << version->text().toStdString();
  expectShownText(*about, picture, version, version->text());
  // The icon is optional: ink is required only when a label with this name exists.
  if (const auto* icon = about->findChild<QLabel*>(QStringLiteral("aboutIcon"))) {
    EXPECT_GT(coloursIn(picture, areaIn(*about, *icon)), 2) << "a blank icon";
  }
  about->close();
}

}  // namespace
}  // namespace tarnwell
