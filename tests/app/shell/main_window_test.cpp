/*
 * Widget tests of the main window and the settings window, run through AppFixture. They cover the
 * arithmetic of the minimum frame size, bars that offer no context menu, closing windows from the
 * keyboard, the menu bar shared with dataset windows, and the Tab order shown by FocusRing. They
 * also cover opening the settings links from the keyboard and the disabled update switch. Small
 * helpers launch the app and wait for its toolbar, read menu titles, send keys to the focused
 * widget and activate windows. Waits go through QTest::qWaitFor with kHangLimitMs as the limit,
 * and several tests save screenshots for inspection.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <iostream>

#include "dashboard/views/breakdown_row.h"
#include "dashboard/views/dashboard_footer.h"
#include "tests/app/support/app_fixture.h"
#include "tests/app/support/dataset_window_stub.h"
#include "tests/support/hang_limit.h"
#include "tests/support/pointer.h"
#include "tests/support/screenshot.h"
#include "ui/design_colors.h"
#include "ui/focus_ring.h"
#include "ui/frame_minimum_size.h"
#include "ui/info_popover.h"

namespace tarnwell {
namespace {

using testing::AppFixture;
using testing::clickAt;
using testing::DatasetWindowStub;
using testing::hoverAt;

// If the window is never shown and exposed, the && stops there and the toolbar wait is skipped.
bool launchedWithToolbar(AppFixture& fixture) {
  fixture.app().launch();
  return AppFixture::shownAndExposed(fixture.app().mainWindow()) &&
         QTest::qWaitFor([&] { return fixture.delegate().toolbarConfigured(); },
                         testing::kHangLimitMs);
}

// The titles keep their '&' mnemonic markers, as the comparison with "&File" relies on.
QStringList menuTitles(const QMenuBar& bar) {
  QStringList titles;
  for (const QAction* action : bar.actions()) titles << action->text();
  return titles;
}

// The key the user presses goes to the focused widget of the active window.
void pressKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Falls back to the window itself when nothing has focus or the focus is in another window. The
  // short wait lets the posted events run before the test looks at the result.
  QWidget* focused = QApplication::focusWidget();
  QTest::keyClick(focused && focused->window() == &window ? focused : &window, key, modifiers);
  QTest::qWait(20);
}

// Returns false if the window manager does not activate the window within the hang limit.
bool activated(QWidget& window) {
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window, testing::kHangLimitMs);
}

// clientMinimum subtracts the frame from the minimum and stops at zero. For example, 1024 × 768
// minus a 2 × 24 frame gives 1022 × 744, and a frame larger than the minimum gives 0 × 0 rather
// than a negative size.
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
  // A free area below the minimum (a panel on a 768-pixel screen) bounds it; a larger or an
  // unknown one (offscreen) leaves it.
  EXPECT_EQ(FrameMinimumSize::frameMinimum({1024, 768}, {1366, 736}), QSize(1024, 736));
  // Both free-area dimensions are at least the minimum, so the minimum is kept.
  EXPECT_EQ(FrameMinimumSize::frameMinimum({1024, 768}, {1920, 1048}), QSize(1024, 768));
  EXPECT_EQ(FrameMinimumSize::frameMinimum({1024, 768}, QSize()), QSize(1024, 768));
}

// Menu bar and toolbar fit inside the 1024 x 768 minimum, and the footer stays whole.
TEST(MainWindowTest, TheWholeWindowKeepsTheMinimumWithItsFooter) {
  AppFixture fixture;
  ASSERT_TRUE(fixture.launchLoaded());
  MainWindow& window = fixture.app().mainWindow();
  // Asks for a size below the minimum; the frame must stay at 1024 × 768.
  window.resize(600, 400);
  QTest::qWait(50);
  EXPECT_EQ(window.frameGeometry().size(), QSize(1024, 768));
  auto* footer = window.findChild<DashboardFooter*>();
  ASSERT_NE(footer, nullptr);
  EXPECT_TRUE(footer->isVisible());
  EXPECT_GE(footer->height(), footer->sizeHint().height());
  // The footer's bottom edge, in window coordinates, must not fall below the window, so no part of
  // it is cut off.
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
    // A point 4 pixels from the right end of the bar, where no action should sit.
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
    // Longer than the 300 ms timer, so menuShown is final before it is checked.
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
  // Registering the stub with the delegate makes it count as a dataset window for the shortcuts.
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
    // Escape must hide Settings and About but leave the dataset window open.
    EXPECT_EQ(window->isVisible(), !entry.escapeCloses);
    // Opened again, since Escape may have closed it, so Ctrl+W is tried on a visible key window.
    window = entry.open();
    ASSERT_TRUE(activated(*window));
    pressKey(*window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(app.mainWindow().isVisible());
  }
  // The main window is the last one open: closing it ends the application.
  ASSERT_TRUE(activated(app.mainWindow()));
  // The key press is scheduled, because exec() below blocks until the application quits. Closing
  // the last window should make exec() return 0.
  QTimer::singleShot(100, [&] { pressKey(app.mainWindow(), Qt::Key_W, Qt::ControlModifier); });
  const QObject watchdog;  // its timer must not outlive the test and end a later one's loop
  // Exit code 2 marks a hang: if Ctrl+W does not quit within 10 s, the check below fails instead
  // of the test blocking.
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

  // The File menu is one object from app().menus(). Clicking its title in the dataset window's bar
  // must open that same menu, which the wait on file.isVisible() shows.
  QMenu& file = fixture.app().menus().fileMenu();
  clickAt(dataset->menuBar(), dataset->menuBar()->actionGeometry(file.menuAction()).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return file.isVisible(); }, testing::kHangLimitMs));
  QAction* close = nullptr;
  for (QAction* action : file.actions()) {
    // Found by its text; if several actions match, the last one is kept.
    if (action->text() == QStringLiteral("Close Window")) close = action;
  }
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
  clickAt(&file, file.actionGeometry(close).center());
  // Close Window must close only the dataset window and leave the main window open.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dataset->isVisible(); }, testing::kHangLimitMs));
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
  // No ring is drawn before the keyboard has moved the focus.
  EXPECT_EQ(ring->target(), nullptr);
  QList<QWidget*> reached;
  for (int step = 0; step < 2; ++step) {
    pressKey(window, Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->window(), &window);
    EXPECT_EQ(ring->target(), focused);
    // Drawn on screen: the focus colour on the widget's left edge.
    const QPoint edge = focused->mapTo(&window, QPoint(0, focused->height() / 2));
    // The window is rendered and the pixel at the middle of the widget's left edge is compared,
    // without alpha, to the palette's focus colour.
    EXPECT_EQ(window.grab().toImage().pixelColor(edge).rgb(),
              Design::Colors::focusColor(window.palette()).rgb())
        << focused->objectName().toStdString();
    reached << focused;
  }
  EXPECT_FALSE(
      testing::saveScreenshot(window, QStringLiteral("main_window_keyboard_focus")).isEmpty());
  // A widget reached by Tab is clicked instead. That must move the focus to it and take the ring
  // away.
  QWidget* other = reached.front();
  ASSERT_NE(other, reached.back()) << "Tab moves between widgets";
  ASSERT_TRUE(other->focusPolicy() & Qt::ClickFocus);
  clickAt(other, QPoint(2, 2));
  EXPECT_EQ(QApplication::focusWidget(), other);
  EXPECT_EQ(ring->target(), nullptr);
}

// Gives a widget the name used in the Tab order lists: "row " plus the label for breakdown rows,
// the text for buttons that have one, and the object name otherwise.
QString describe(const QWidget& widget) {
  if (const auto* row = qobject_cast<const BreakdownRow*>(&widget)) {
    return QStringLiteral("row ") + row->label();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget);
      button && !button->text().isEmpty()) {
    return button->text();
  }
  return widget.objectName();
}

// Tab walks the toolbar's controls, the page and the controls on it, top to bottom and left to
// right, each with the ring, and comes back to the first; Space and Enter press what it reached.
TEST(KeyboardTest, TabReachesEveryControlInReadingOrder) {
  AppFixture fixture;
  ASSERT_TRUE(fixture.launchLoaded());
  MainWindow& window = fixture.app().mainWindow();
  ASSERT_TRUE(activated(window));
  auto* ring = window.findChild<FocusRing*>();
  QList<QWidget*> reached;
  QStringList names;
  // Presses Tab up to 60 times and stops once focus comes back to the first widget reached, so one
  // full cycle is recorded.
  for (int step = 0; step < 60; ++step) {
    pressKey(window, Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    if (!reached.isEmpty() && focused == reached.front()) break;
    EXPECT_EQ(ring->target(), focused) << describe(*focused).toStdString();
    reached << focused;
    names << describe(*focused);
  }
  // The walk began where the focus was; it is read from the toolbar's first control.
  const qsizetype first = std::max<qsizetype>(0, names.indexOf(QStringLiteral("Day")));
  std::rotate(reached.begin(), reached.begin() + first, reached.end());
  std::rotate(names.begin(), names.begin() + first, names.end());
  std::cout << "Tab order: " << names.join(QStringLiteral(", ")).toStdString() << "\n";
  // A missing name gives -1, which the EXPECT_GE reports before the order is compared.
  auto position = [&](const QString& name) { return names.indexOf(name); };
  const QStringList inOrder = {
      "Day", "Week", "Month", "previousButton", "pageScrollArea", "infoIcon", "updateButton"};
  for (int i = 0; i + 1 < inOrder.size(); ++i) {
    EXPECT_GE(position(inOrder[i]), 0) << inOrder[i].toStdString();
    EXPECT_LT(position(inOrder[i]), position(inOrder[i + 1])) << inOrder[i + 1].toStdString();
  }
  // Both info icons, and every row that opens, between the page and the footer.
  EXPECT_EQ(names.count(QStringLiteral("infoIcon")), 2);
  // A row must be reached exactly when it can open. Each reached row must lie after the page and
  // before the update button, and the rotated lists keep these indices comparable.
  for (auto* row : window.findChildren<BreakdownRow*>()) {
    const qsizetype at = reached.indexOf(row);
    EXPECT_EQ(at >= 0, row->hasDisclosure()) << row->label().toStdString();
    if (at >= 0) {
      EXPECT_GT(at, position(QStringLiteral("pageScrollArea")));
      EXPECT_LT(at, position(QStringLiteral("updateButton")));
    }
  }
  EXPECT_FALSE(testing::saveScreenshot(window, QStringLiteral("main_window_tab_walk")).isEmpty());

  // Shift+Tab goes back the same way.
  const qsizetype before = reached.indexOf(QApplication::focusWidget());
  ASSERT_GE(before, 0);
  pressKey(window, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), reached[(before + reached.size() - 1) % reached.size()]);

  // Tabs, up to 60 times, until the widget in focus has the given name, and reports whether it got
  // there.
  auto focusOn = [&](const QString& name) {
    auto focusedName = [] {
      QWidget* focused = QApplication::focusWidget();
      return focused ? describe(*focused) : QString();
    };
    for (int step = 0; step < 60 && focusedName() != name; ++step) {
      pressKey(window, Qt::Key_Tab);
    }
    return focusedName() == name;
  };
  ASSERT_TRUE(focusOn(QStringLiteral("Month")));
  pressKey(window, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return fixture.model().selectedPeriod() == DashboardViewModel::Period::month; },
      testing::kHangLimitMs));
  // The new period's rows are new widgets.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.model().isLoading(); }, testing::kHangLimitMs));
  ASSERT_TRUE(focusOn(QStringLiteral("infoIcon")));
  // Space on an info icon must open a popover; any visible InfoPopover counts.
  pressKey(window, Qt::Key_Space);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const auto popovers = window.findChildren<InfoPopover*>();
        return std::any_of(popovers.begin(), popovers.end(),
                           [](auto* p) { return p->isVisible(); });
      },
      testing::kHangLimitMs));
  pressKey(window, Qt::Key_Escape);
  // Takes the first row that can open. Enter on the keypad must expand it, seen as one more
  // expanded content or device type.
  const auto rows = window.findChildren<BreakdownRow*>();
  const auto opens =
      std::find_if(rows.begin(), rows.end(), [](BreakdownRow* r) { return r->hasDisclosure(); });
  ASSERT_NE(opens, rows.end());
  BreakdownRow* row = *opens;
  ASSERT_TRUE(focusOn(QStringLiteral("row ") + row->label()));
  const auto expandedBefore =
      fixture.model().expandedContentTypes().size() + fixture.model().expandedDeviceTypes().size();
  pressKey(window, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return fixture.model().expandedContentTypes().size() +
                   fixture.model().expandedDeviceTypes().size() ==
               expandedBefore + 1;
      },
      testing::kHangLimitMs));
  ASSERT_TRUE(focusOn(QStringLiteral("updateButton")));
  // Return on the update button must emit clicked exactly once.
  QSignalSpy pressed(QApplication::focusWidget(), SIGNAL(clicked()));
  pressKey(window, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return pressed.count() == 1; }, testing::kHangLimitMs));
}

// Takes the addresses the settings' links open.
class OpenedUrls : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  // QDesktopServices calls this slot by its name "open" for the schemes registered below, so links
  // are recorded instead of opened in a browser.
  void open(const QUrl& url) { urls << url; }
};

// In Settings, Tab reaches the links of the captions in reading order, with the ring, and
// Return or Space opens the link in focus.
TEST(KeyboardTest, SettingsLinksTakeTheKeyboard) {
  AppFixture fixture;
  fixture.app().launch();
  fixture.app().showSettingsWindow();
  SettingsWindow* settings = fixture.app().settingsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, testing::kHangLimitMs));
  ASSERT_TRUE(activated(*settings));
  auto* tabs = settings->findChild<QTabWidget*>(QStringLiteral("settingsTabs"));
  auto* ring = settings->findChild<FocusRing*>();
  ASSERT_NE(ring, nullptr);
  OpenedUrls opened;
  for (const char* scheme : {"http", "https"}) {
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opened, "open");
  }
  // Each row gives the settings tab, the link's object name, the widgets that must come before and
  // after it in Tab order, and text the opened address must contain.
  const struct {
    int tab;
    const char* link;
    const char* before;
    const char* after;
    const char* opens;
  } rows[] = {
      {1, "pressureScaleLink", "pressureCritical", "throughputSwitch", "dep0504346e1"},
      {2, "prometheusEndpoint", "revealPassword", "nagiosSwitch", "/metrics"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.link);
    testing::clickAt(tabs->tabBar(), tabs->tabBar()->tabRect(row.tab).center());
    // If the endpoint link is hidden, prometheusSwitch is clicked, and the wait below checks that
    // this shows the link.
    if (row.tab == 2 && !settings->findChild<QWidget*>(row.link)->isVisible()) {
      testing::clickAt(settings->findChild<QCheckBox*>(QStringLiteral("prometheusSwitch")));
    }
    auto* link = settings->findChild<QLabel*>(QString::fromLatin1(row.link));
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->isVisible(); }, testing::kHangLimitMs));
    QStringList names;
    // Records one Tab cycle of up to 40 steps, stopping when the first name comes round again, and
    // checks the ring whenever the link has focus.
    for (int step = 0; step < 40; ++step) {
      pressKey(*settings, Qt::Key_Tab);
      QWidget* focused = QApplication::focusWidget();
      ASSERT_NE(focused, nullptr);
      if (!names.isEmpty() && focused->objectName() == names.front()) break;
      names << focused->objectName();
      if (focused == link) {
        EXPECT_EQ(ring->target(), link);
      }
    }
    std::cout << "Settings tab " << row.tab << ": " << names.join(", ").toStdString() << "\n";
    ASSERT_TRUE(names.contains(QString::fromLatin1(row.link)));
    EXPECT_LT(names.indexOf(row.before), names.indexOf(row.link));
    EXPECT_GT(names.indexOf(row.after), names.indexOf(row.link));
    // Tabs on until the link itself has focus, so the keys below go to it.
    for (int step = 0; step < 40 && QApplication::focusWidget() != link; ++step) {
      pressKey(*settings, Qt::Key_Tab);
    }
    EXPECT_FALSE(testing::saveScreenshot(*settings, QStringLiteral("settings_link_focus_") +
                                                        QString::fromLatin1(row.link))
                     .isEmpty());
    // Each key must open exactly one address containing the expected text; the list is cleared
    // first so the two keys are counted apart.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
      opened.urls.clear();
      pressKey(*settings, key);
      ASSERT_EQ(opened.urls.size(), 1) << "key " << key;
      EXPECT_TRUE(opened.urls.front().toString().contains(QString::fromLatin1(row.opens)))
          << opened.urls.front().toString().toStdString();
    }
  }
  // Removes both handlers so later tests open URLs as usual.
  for (const char* scheme : {"http", "https"}) {
    QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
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
  // The switch is disabled, so clicking it must not change its state.
  clickAt(updates);
  EXPECT_EQ(updates->isChecked(), before);
}

}  // namespace
}  // namespace tarnwell

#include "main_window_test.moc"
