#include <gtest/gtest.h>

#include <QMenu>
#include <QPainter>
#include <QTest>

#include "tests/app/support/app_fixture.h"
#include "tests/support/screenshot.h"

namespace tarnwell {
namespace {

using Period = DashboardViewModel::Period;
using testing::AppFixture;

bool loadedAfter(DashboardViewModel& model) {
  return QTest::qWaitFor([&] { return !model.isLoading(); }) && (QTest::qWait(100), true);
}

TEST(AppScreenshotsTest, MainWindowWithItsToolbar) {
  AppFixture fixture;
  ASSERT_TRUE(fixture.launchLoaded());
  auto& model = fixture.model();
  const struct {
    Period period;
    bool running;
    const char* name;
  } shots[] = {{Period::day, true, "main_window_day_running"},
               {Period::week, true, "main_window_week_running"},
               {Period::month, false, "main_window_month_stopped"},
               {Period::week, false, "main_window_week_stopped"}};
  for (const auto& shot : shots) {
    model.setSelectedPeriod(shot.period);
    model.setIsServiceRunning(shot.running);
    ASSERT_TRUE(loadedAfter(model));
    EXPECT_FALSE(testing::saveScreenshot(fixture.app().mainWindow(), QString::fromLatin1(shot.name))
                     .isEmpty());
  }
}

// The window with one of its menus open over it, as the user sees it.
QString saveWithMenuOpen(QMainWindow& window, QMenu& menu, const QString& name) {
  const QPoint below = window.menuBar()->actionGeometry(menu.menuAction()).bottomLeft();
  menu.popup(window.menuBar()->mapToGlobal(below));
  QTest::qWait(150);
  QImage image = window.grab().toImage();
  QPainter painter(&image);
  painter.drawPixmap(window.mapFromGlobal(menu.pos()), menu.grab());
  painter.end();
  menu.hide();
  QDir().mkpath(QStringLiteral(TARNWELL_SCREENSHOT_DIR));
  const QString path = QStringLiteral(TARNWELL_SCREENSHOT_DIR "/%1.png").arg(name);
  return image.save(path) ? path : QString();
}

TEST(AppScreenshotsTest, ViewAndHelpMenusOpen) {
  AppFixture fixture;
  ASSERT_TRUE(fixture.launchLoaded());
  auto& window = fixture.app().mainWindow();
  EXPECT_FALSE(saveWithMenuOpen(window, fixture.app().menus().viewMenu(),
                                QStringLiteral("main_window_view_menu"))
                   .isEmpty());
  EXPECT_FALSE(saveWithMenuOpen(window, fixture.app().menus().helpMenu(),
                                QStringLiteral("main_window_help_menu"))
                   .isEmpty());
}

TEST(AppScreenshotsTest, AboutWindow) {
  AppFixture fixture(0);
  fixture.delegate().showAboutPanel();
  QWidget* about = fixture.delegate().aboutWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
  EXPECT_FALSE(testing::saveScreenshot(*about, QStringLiteral("about_window")).isEmpty());
}

}  // namespace
}  // namespace tarnwell
