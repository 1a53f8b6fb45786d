#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <functional>

#include "dashboard/views/dashboard_footer.h"
#include "tests/app/support/app_fixture.h"
#include "tests/app/support/dataset_window_stub.h"
#include "tests/support/pointer.h"
#include "tests/support/screenshot.h"
#include "ui/focus_ring.h"
#include "ui/frame_minimum_size.h"

namespace tarnwell {
namespace {

using testing::AppFixture;
using testing::clickAt;
using testing::DatasetWindowStub;
using testing::hoverAt;

bool launchedWithToolbar(AppFixture& fixture) {
  fixture.app().launch();
  return QTest::qWaitForWindowExposed(&fixture.app().mainWindow()) &&
         QTest::qWaitFor([&] { return fixture.delegate().toolbarConfigured(); });
}

QStringList menuTitles(const QMenuBar& bar) {
  QStringList titles;
  for (const QAction* action : bar.actions()) titles << action->text();
  return titles;
}

// The key the user presses goes to the focused widget of the active window.
void pressKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focused = QApplication::focusWidget();
  QTest::keyClick(focused && focused->window() == &window ? focused : &window, key, modifiers);
  QTest::qWait(20);
}

bool activated(QWidget& window) {
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

TEST(FrameMinimumSizeTest, TheFrameCountsTowardsTheMinimum) {
  const struct {
    QSize frame;
    QSize client;
  } cases[] = {
      {{0, 0}, {1024, 768}},   // no window manager yet
      {{2, 24}, {1022, 744}},  // a title bar and thin borders
      {{2000, 900}, {0, 0}},   // never below nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FrameMinimumSize::clientMinimum({1024, 768}, c.frame), c.client);
  }
}

// Menu bar and toolbar fit inside the 1024 x 768 minimum, and the footer stays whole.
TEST(MainWindowTest, TheWholeWindowKeepsTheMinimumWithItsFooter) {
  AppFixture fixture;
  ASSERT_TRUE(fixture.launchLoaded());
  MainWindow& window = fixture.app().mainWindow();
  window.resize(600, 400);
  QTest::qWait(50);
  EXPECT_EQ(window.frameGeometry().size(), QSize(1024, 768));
  auto* footer = window.findChild<DashboardFooter*>();
  ASSERT_NE(footer, nullptr);
  EXPECT_TRUE(footer->isVisible());
  EXPECT_GE(footer->height(), footer->sizeHint().height());
  EXPECT_LE(footer->mapTo(&window, QPoint(0, footer->height())).y(), window.height());
  EXPECT_FALSE(testing::saveScreenshot(window, QStringLiteral("main_window_minimum")).isEmpty());
}

// A right click on either bar pops up nothing, so nothing can hide the toolbar.
TEST(MainWindowTest, BarsOfferNoMenuThatHidesTheToolbar) {
  AppFixture fixture(0);
  ASSERT_TRUE(launchedWithToolbar(fixture));
  MainWindow& window = fixture.app().mainWindow();
  auto* toolbar = window.findChild<QToolBar*>();
  ASSERT_NE(toolbar, nullptr);
  for (QWidget* bar : {static_cast<QWidget*>(window.menuBar()), static_cast<QWidget*>(toolbar)}) {
    SCOPED_TRACE(bar->metaObject()->className());
    const QPoint emptyEnd(bar->width() - 4, bar->height() / 2);
    bool menuShown = false;
    // A menu would run its own loop; this ends it and tells.
    QTimer::singleShot(300, [&] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        menuShown = true;
        popup->close();
      }
    });
    hoverAt(bar, emptyEnd);
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier,
                      bar->mapTo(&window, emptyEnd));
    QTest::qWait(400);
    EXPECT_FALSE(menuShown);
    EXPECT_TRUE(toolbar->isVisible());
  }
}

// Ctrl+W closes whichever window is key; Escape closes Settings and About only.
TEST(KeyboardTest, CloseWindowAndEscapeCloseTheKeyWindow) {
  AppFixture fixture(0);
  ASSERT_TRUE(launchedWithToolbar(fixture));
  TarnwellApp& app = fixture.app();
  auto stub = std::make_unique<DatasetWindowStub>(nullptr);
  QWidget* dataset = stub->window();
  fixture.delegate().appendDatasetWindow(std::move(stub));
  const struct {
    const char* name;
    std::function<QWidget*()> open;
    bool escapeCloses;
  } windows[] = {
      {"settings",
       [&] {
         app.showSettingsWindow();
         return app.settingsWindow();
       },
       true},
      {"about",
       [&] {
         fixture.delegate().showAboutPanel();
         return fixture.delegate().aboutWindow();
       },
       true},
      {"dataset",
       [&] {
         dataset->show();
         return dataset;
       },
       false},
  };
  for (const auto& entry : windows) {
    SCOPED_TRACE(entry.name);
    QWidget* window = entry.open();
    ASSERT_TRUE(activated(*window));
    pressKey(*window, Qt::Key_Escape);
    EXPECT_EQ(window->isVisible(), !entry.escapeCloses);
    window = entry.open();
    ASSERT_TRUE(activated(*window));
    pressKey(*window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(app.mainWindow().isVisible());
  }
  // The main window is the last one open: closing it ends the application.
  ASSERT_TRUE(activated(app.mainWindow()));
  QTimer::singleShot(100, [&] { pressKey(app.mainWindow(), Qt::Key_W, Qt::ControlModifier); });
  const QObject watchdog;  // its timer must not outlive the test and end a later one's loop
  QTimer::singleShot(10000, &watchdog, [] { QCoreApplication::exit(2); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(app.mainWindow().isVisible());
}

// A dataset window carries the main window's menus; its File menu closes it by the pointer.
TEST(KeyboardTest, DatasetWindowsHaveTheMenuBar) {
  AppFixture fixture(0);
  ASSERT_TRUE(launchedWithToolbar(fixture));
  auto stub = std::make_unique<DatasetWindowStub>(nullptr);
  auto* dataset = qobject_cast<QMainWindow*>(stub->window());
  fixture.delegate().appendDatasetWindow(std::move(stub));
  dataset->show();
  ASSERT_TRUE(activated(*dataset));
  EXPECT_EQ(menuTitles(*dataset->menuBar()), menuTitles(*fixture.app().mainWindow().menuBar()));
  EXPECT_EQ(menuTitles(*dataset->menuBar()), QStringList({"&File", "&View", "&Help"}));

  QMenu& file = fixture.app().menus().fileMenu();
  clickAt(dataset->menuBar(), dataset->menuBar()->actionGeometry(file.menuAction()).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return file.isVisible(); }));
  QAction* close = nullptr;
  for (QAction* action : file.actions()) {
    if (action->text() == QStringLiteral("Close Window")) close = action;
  }
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
  clickAt(&file, file.actionGeometry(close).center());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dataset->isVisible(); }));
  EXPECT_TRUE(fixture.app().mainWindow().isVisible());
}

// Tab shows a ring around the widget it reached; a click moves focus without one.
TEST(KeyboardTest, TabShowsWhereTheFocusIs) {
  AppFixture fixture;
  ASSERT_TRUE(fixture.launchLoaded());
  MainWindow& window = fixture.app().mainWindow();
  ASSERT_TRUE(activated(window));
  auto* ring = window.findChild<FocusRing*>();
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->target(), nullptr);
  QList<QWidget*> reached;
  for (int step = 0; step < 2; ++step) {
    pressKey(window, Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->window(), &window);
    EXPECT_EQ(ring->target(), focused);
    // Drawn on screen: the highlight colour on the widget's left edge.
    const QPoint edge = focused->mapTo(&window, QPoint(0, focused->height() / 2));
    EXPECT_EQ(window.grab().toImage().pixelColor(edge).rgb(),
              window.palette().color(QPalette::Highlight).rgb())
        << focused->objectName().toStdString();
    reached << focused;
  }
  EXPECT_FALSE(
      testing::saveScreenshot(window, QStringLiteral("main_window_keyboard_focus")).isEmpty());
  QWidget* other = reached.front();
  ASSERT_NE(other, reached.back()) << "Tab moves between widgets";
  ASSERT_TRUE(other->focusPolicy() & Qt::ClickFocus);
  clickAt(other, QPoint(2, 2));
  EXPECT_EQ(QApplication::focusWidget(), other);
  EXPECT_EQ(ring->target(), nullptr);
}

// A build without an update feed offers no check, by hand or on its own.
TEST(UpdatesWithoutAFeedTest, TheAutomaticSwitchIsDisabledToo) {
  AppFixture fixture(0);
  fixture.app().launch();
  fixture.app().showSettingsWindow();
  auto* updates = fixture.app().settingsWindow()->findChild<QCheckBox*>("automaticUpdatesSwitch");
  ASSERT_NE(updates, nullptr);
  EXPECT_FALSE(updates->isEnabled());
  const bool before = updates->isChecked();
  clickAt(updates);
  EXPECT_EQ(updates->isChecked(), before);
}

}  // namespace
}  // namespace tarnwell
