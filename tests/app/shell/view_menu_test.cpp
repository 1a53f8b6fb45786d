/*
 * Tests that the View menu's period and navigation commands act on the view model that
 * ActiveViewModelTracker takes from the key window. Windows without their own model, such as the
 * about and settings windows, leave the commands on the main model. A key window whose model is
 * null disables every item. Before each test, the fixture launches the app loaded. makeKey brings
 * a window forward and waits, so that the tracker has changed before any key is sent. The last
 * test builds ViewMenuCommands on a bare QMenu to show that enablement follows the tracker alone.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "app/shell/view_menu_commands.h"
#include "tests/app/support/app_fixture.h"
#include "tests/app/support/dataset_model.h"
#include "tests/app/support/dataset_window_stub.h"
#include "tests/support/hang_limit.h"

namespace tarnwell {
namespace {

using Period = DashboardViewModel::Period;
using testing::AppFixture;
using testing::DatasetModel;
using testing::DatasetWindowStub;

class ViewMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fixture_.launchLoaded()); }

  // Makes `window` the key window and lets the key-window rule run.
  static void makeKey(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, testing::kHangLimitMs));
    // qWaitForWindowActive returns once activation is reported; this short extra wait keeps the
    // asserts that follow from still seeing the previous window's model.
    QTest::qWait(20);
  }

  [[nodiscard]] const ViewMenuCommands& commands() { return fixture_.app().menus().viewCommands(); }

  // The order is day, week, month, previous, next, matching the expected vectors in the tests; for
  // example, {true, true, true, true, false} means only next is off.
  [[nodiscard]] std::vector<bool> enabledStates() {
    const auto& c = commands();
    return {c.dayAction()->isEnabled(), c.weekAction()->isEnabled(), c.monthAction()->isEnabled(),
            c.previousAction()->isEnabled(), c.nextAction()->isEnabled()};
  }

  AppFixture fixture_;
};

TEST_F(ViewMenuTest, ItemsAndKeysInOrder) {
  QStringList items;
  for (QAction* action : fixture_.app().menus().viewMenu().actions()) {
    items << (action->isSeparator() ? QStringLiteral("-")
                                    : action->text() + " " + action->shortcut().toString());
  }
  // Separators appear as "-", so this list also fixes where both separators sit, including the
  // trailing one after next.
  EXPECT_EQ(items, QStringList({"Day Ctrl+1", "Week Ctrl+2", "Month Ctrl+3", "-",
                                "Previous Ctrl+Left", "Next Ctrl+Right", "-"}));
}

TEST_F(ViewMenuTest, MainWindowKeyActsOnTheMainModel) {
  auto& model = fixture_.model();
  makeKey(&fixture_.app().mainWindow());
  EXPECT_EQ(ActiveViewModelTracker::shared().viewModel(), &model);
  // Next starts disabled and becomes enabled after one step back with Ctrl+Left, as checked at the
  // end of this test.
  EXPECT_EQ(enabledStates(), std::vector<bool>({true, true, true, true, false}));

  commands().monthAction()->trigger();
  EXPECT_EQ(model.selectedPeriod(), Period::month);
  // The selected period again still reloads.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isLoading(); }, testing::kHangLimitMs));
  QSignalSpy loads(&model, &DashboardViewModel::isLoadingChanged);
  QTest::keyClick(&fixture_.app().mainWindow(), Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(model.selectedPeriod(), Period::month);
  EXPECT_GE(loads.count(), 1);

  const QDateTime before = model.currentDate();
  QTest::keyClick(&fixture_.app().mainWindow(), Qt::Key_Left, Qt::ControlModifier);
  EXPECT_LT(model.currentDate(), before);
  EXPECT_TRUE(commands().nextAction()->isEnabled());
}

TEST_F(ViewMenuTest, AboutWindowKeyStillActsOnTheMainModel) {
  fixture_.delegate().showAboutPanel();
  makeKey(fixture_.delegate().aboutWindow());
  EXPECT_EQ(ActiveViewModelTracker::shared().viewModel(), &fixture_.model());
  QTest::keyClick(fixture_.delegate().aboutWindow(), Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(fixture_.model().selectedPeriod(), Period::day);
}

TEST_F(ViewMenuTest, DatasetWindowKeyActsOnItsOwnModel) {
  DatasetModel dataset;
  // The stub is created only after the dataset model has a valid data range, since previous stays
  // disabled without one (see the last test).
  ASSERT_TRUE(QTest::qWaitFor([&] { return dataset.model().dataRangeStart().isValid(); },
                              testing::kHangLimitMs));
  auto stub = std::make_unique<DatasetWindowStub>(&dataset.model());
  QWidget* window = stub->window();
  fixture_.delegate().appendDatasetWindow(std::move(stub));
  makeKey(window);
  EXPECT_EQ(ActiveViewModelTracker::shared().viewModel(), &dataset.model());

  const QDateTime mainDate = fixture_.model().currentDate();
  const QDateTime datasetDate = dataset.model().currentDate();
  QTest::keyClick(window, Qt::Key_Left, Qt::ControlModifier);
  EXPECT_LT(dataset.model().currentDate(), datasetDate);
  // The main model's date is unchanged, so the shortcut reached only the key window's model.
  EXPECT_EQ(fixture_.model().currentDate(), mainDate);

  makeKey(&fixture_.app().mainWindow());
  EXPECT_EQ(ActiveViewModelTracker::shared().viewModel(), &fixture_.model());
}

// The menu bar lives in the main window; its keys must still work once that window is closed.
TEST_F(ViewMenuTest, KeysStillWorkAfterTheMainWindowClosed) {
  DatasetModel dataset;
  ASSERT_TRUE(QTest::qWaitFor([&] { return dataset.model().dataRangeStart().isValid(); },
                              testing::kHangLimitMs));
  auto stub = std::make_unique<DatasetWindowStub>(&dataset.model());
  QWidget* window = stub->window();
  fixture_.delegate().appendDatasetWindow(std::move(stub));
  // Closing the main window first leaves the shortcuts to work without the window that holds the
  // menu bar.
  fixture_.app().mainWindow().close();
  makeKey(window);
  const QDateTime datasetDate = dataset.model().currentDate();
  QTest::keyClick(window, Qt::Key_Left, Qt::ControlModifier);
  EXPECT_LT(dataset.model().currentDate(), datasetDate);

  fixture_.app().showSettingsWindow();
  makeKey(fixture_.app().settingsWindow());
  // The settings window has no model of its own, so Ctrl+1 still changes the main model.
  QTest::keyClick(fixture_.app().settingsWindow(), Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(fixture_.model().selectedPeriod(), Period::day);
}

TEST_F(ViewMenuTest, LoadingDatasetWindowKeyDisablesEveryItem) {
  auto stub = std::make_unique<DatasetWindowStub>(nullptr);
  QWidget* window = stub->window();
  fixture_.delegate().appendDatasetWindow(std::move(stub));
  makeKey(window);
  // A stub built with a null model makes the tracker report null rather than falling back to the
  // main model.
  EXPECT_EQ(ActiveViewModelTracker::shared().viewModel(), nullptr);
  EXPECT_EQ(enabledStates(), std::vector<bool>(5, false));
  const Period before = fixture_.model().selectedPeriod();
  QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
  // With every item disabled, Ctrl+1 leaves the main model's period unchanged.
  EXPECT_EQ(fixture_.model().selectedPeriod(), before);
}

TEST(ViewMenuCommandsTest, PreviousIsDisabledWhileTheModelHasNoDataRange) {
  DatasetModel empty(0);
  QMenu menu;
  auto& tracker = ActiveViewModelTracker::shared();
  tracker.setViewModel(&empty.model());
  const ViewMenuCommands commands(menu, tracker);
  EXPECT_TRUE(commands.dayAction()->isEnabled());
  EXPECT_FALSE(commands.previousAction()->isEnabled());
  tracker.setViewModel(nullptr);
  // The commands were built while a model was set, so this shows that enablement follows later
  // changes of the tracker's model.
  EXPECT_FALSE(commands.dayAction()->isEnabled());
}

}  // namespace
}  // namespace tarnwell
