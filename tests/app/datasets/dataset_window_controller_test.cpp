/*
 * Tests DatasetWindowController's window. It starts as a progress view with only a spacer and the
 * dataset label in its toolbar; activate() puts a DashboardView in its place, driven by a
 * DashboardViewModel built from the dataset's logs and metrics databases. The fixture builds those
 * databases from the shared samples the way the loader does: it zips them, unpacks them and
 * converts them. The tests cover the loading layout, names shown literally, keyboard focus order,
 * separate periods in two windows, and how ActiveViewModelTracker follows activation and closing.
 * Several tests also save screenshots.
 */
#include "app/datasets/dataset_window_controller.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QTest>
#include <QToolBar>

#include "app/active_view_model_tracker.h"
#include "app/datasets/dataset_databases.h"
#include "app/datasets/dataset_progress_view.h"
#include "app/toolbar/toolbar_period_picker.h"
#include "dashboard/model/dashboard_view_model.h"
#include "dashboard/views/dashboard_view.h"
#include "tests/app/datasets/dataset_samples.h"
#include "tests/support/hang_limit.h"
#include "tests/support/pointer.h"
#include "tests/support/raw_zip.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "ui/focus_ring.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using testing::datasetSamples;
using testing::TempDir;
using Period = DashboardViewModel::Period;

// Every wait and window exposure in these tests is bounded by the shared hang limit.
constexpr int kWaitMs = testing::kHangLimitMs;

// The identifiers of the toolbar's items, in order.
std::vector<std::string> toolbarItems(const DatasetWindowController& controller) {
  std::vector<std::string> names;
  // Reads the first QToolBar found in the window; only actions that have a widget are listed, each
  // by its object name.
  const auto* toolbar = controller.window()->findChild<QToolBar*>();
  for (QAction* action : toolbar->actions()) {
    if (QWidget* item = toolbar->widgetForAction(action)) {
      names.push_back(item->objectName().toStdString());
    }
  }
  return names;
}

// Temporary databases built from the samples, as the loader builds them.
DatasetDatabases sampleDatabases(const fs::path& folder) {
  // The archive sits next to the target folder and is named after it, so each call needs a folder
  // name of its own.
  const fs::path zip = folder.string() + ".zip";
  testing::writeRawZip(zip, {{"log.ndjson", datasetSamples().logExport},
                             {"metrics.db", datasetSamples().metricsSnapshot}});
  // The cancel flag is created false and never set, so the build always runs to completion.
  return buildDatasetDatabases(unpackDataset(zip, folder, std::uintmax_t{1} << 30), {},
                               std::make_shared<std::atomic<bool>>(false));
}

// Settled means loaded with no load in flight; a model that is loaded but still refreshing does
// not count.
bool settle(const DashboardViewModel& model) {
  return QTest::qWaitFor(
      [&] {
        return model.dataState() == DashboardViewModel::DataState::loaded && !model.isLoading();
      },
      kWaitMs);
}

class DatasetWindowControllerTest : public ::testing::Test {
 protected:
  // A failing ASSERT here returns only from this helper, as gtest's fatal assertions do in
  // subroutines, so the calling test keeps running. processEvents lets the swapped-in dashboard
  // lay itself out before the test inspects it.
  void activate(DatasetWindowController& controller, const char* folder) {
    DatasetDatabases databases = sampleDatabases(dir_ / folder);
    controller.activate(std::move(databases.logs), std::move(databases.metrics));
    ASSERT_TRUE(controller.viewModel());
    ASSERT_TRUE(settle(*controller.viewModel()));
    QApplication::processEvents();
  }

  // Both windows shown, then both activated, the second last.
  void showTwo(DatasetWindowController& first, DatasetWindowController& second) {
    first.showWindow();
    second.showWindow();
    activate(first, "first");
    activate(second, "second");
  }

  // A fresh temporary directory for each test holds the zips and unpacked folders; patches_ is a
  // default OtaLookup shared by each controller a test makes.
  TempDir dir_;
  OtaLookup patches_;
};

TEST_F(DatasetWindowControllerTest, LoadingShowsProgressAndOnlyTheDatasetLabel) {
  DatasetWindowController controller(QStringLiteral("CachingServerDiagnostics"), patches_);
  // The window is created only by showWindow, not by the constructor.
  EXPECT_FALSE(controller.window());
  controller.showWindow();
  QMainWindow* window = controller.window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testing::kHangLimitMs));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("CachingServerDiagnostics"));
  // The default content area is 1280 by 800.
  EXPECT_EQ(window->centralWidget()->size(), QSize(1280, 800));
  // The minimum is the whole window's, frame and toolbar included.
  window->resize(100, 100);
  QTest::qWait(20);
  // A resize far below the minimum is clamped, and the 1024 by 768 limit applies to the frame, not
  // to the central widget.
  EXPECT_EQ(window->frameGeometry().size(), QSize(1024, 768));
  EXPECT_TRUE(qobject_cast<DatasetProgressView*>(window->centralWidget()));
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("importingLabel"))->text(),
            QStringLiteral("Importing CachingServerDiagnostics…"));
  EXPECT_FALSE(controller.viewModel());
  EXPECT_EQ(toolbarItems(controller), (std::vector<std::string>{"FlexibleSpace", "DatasetLabel"}));
  // The allowed identifiers list every item of the active toolbar, in its order, including the
  // ones hidden while loading.
  EXPECT_EQ(
      DatasetWindowController::allowedItemIdentifiers(),
      (QStringList{"PeriodSelector", "Space", "DateNavigation", "FlexibleSpace", "DatasetLabel"}));
  EXPECT_FALSE(testing::saveScreenshot(*window, "dataset_window_loading").isEmpty());
}

// The name comes from the archive's file name: it is shown as written, never read as markup.
TEST_F(DatasetWindowControllerTest, ADatasetNameIsShownAsWritten) {
  const QString name = QStringLiteral("<b>Site</b> <i>2</i>");
  DatasetWindowController controller(name, patches_);
  controller.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window(), testing::kHangLimitMs));
  for (const char* objectName : {"importingLabel", "datasetName"}) {
    SCOPED_TRACE(objectName);
    const auto* label = controller.window()->findChild<QLabel*>(QString::fromLatin1(objectName));
    ASSERT_TRUE(label);
    // If the label rendered rich text, the tags would disappear and its size hint would be
    // narrower than the advance of the raw string.
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_TRUE(label->text().contains(name));
  }
  controller.window()->close();
}

TEST_F(DatasetWindowControllerTest, ActivationShowsTheDashboardAndTheWholeToolbar) {
  // A second top-level widget that takes activation away from the dataset window before the data
  // arrive.
  QWidget mainWindow;
  mainWindow.show();
  DatasetWindowController controller(QStringLiteral("CachingServerDiagnostics"), patches_);
  controller.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window(), testing::kHangLimitMs));
  // Whatever was added while loading goes; the main window is key when the data arrive.
  controller.window()->findChild<QToolBar*>()->addWidget(new QLabel(QStringLiteral("stray")));
  // Activation must register the model with the tracker even though the dataset window is not the
  // active one at that moment.
  mainWindow.activateWindow();
  activate(controller, "one");
  EXPECT_TRUE(controller.viewModel()->isDatasetMode());
  EXPECT_TRUE(qobject_cast<DashboardView*>(controller.window()->centralWidget()));
  EXPECT_EQ(toolbarItems(controller),
            (std::vector<std::string>{"PeriodSelector", "Space", "DateNavigation", "FlexibleSpace",
                                      "DatasetLabel"}));
  EXPECT_EQ(ActiveViewModelTracker::shared().viewModel(), controller.viewModel());
  EXPECT_GT(controller.viewModel()->totalVolumeRequested(), 0);
  EXPECT_FALSE(testing::saveScreenshot(*controller.window(), "dataset_window_active").isEmpty());
}

// By keyboard alone: Tab walks the toolbar's controls, then the page, each with the ring.
TEST_F(DatasetWindowControllerTest, TabReachesTheControlsWithTheRing) {
  DatasetWindowController controller(QStringLiteral("CachingServerDiagnostics"), patches_);
  controller.showWindow();
  activate(controller, "keys");
  QMainWindow* window = controller.window();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, testing::kHangLimitMs));
  auto* ring = window->findChild<FocusRing*>();
  ASSERT_NE(ring, nullptr);
  QStringList reached;
  QWidget* start = nullptr;
  // Presses Tab at most 40 times and stops when focus comes back to the first widget it reached,
  // so the loop sees each stop once.
  for (int step = 0; step < 40; ++step) {
    QWidget* focused = QApplication::focusWidget();
    // While focus is outside this window, the key goes to the window itself so that focus enters
    // it.
    QTest::keyClick(focused && focused->window() == window ? focused : window, Qt::Key_Tab);
    QTest::qWait(20);
    focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    if (focused == start) break;
    if (!start) start = focused;
    // The focus ring must follow every focus change, not only the first one.
    EXPECT_EQ(ring->target(), focused);
    reached << focused->objectName();
  }
  // The arrows are stops while they can move (a dataset often starts at its last period).
  QStringList expected = {"segmentDay", "segmentWeek", "segmentMonth"};
  for (const char* arrow : {"previousButton", "nextButton"}) {
    if (window->findChild<QWidget*>(QString::fromLatin1(arrow))->isEnabled()) expected << arrow;
  }
  expected << "pageScrollArea";
  // The cycle can start anywhere, so the comparison begins where the day segment appears in the
  // recorded order.
  const qsizetype first = reached.indexOf(expected.front());
  ASSERT_GE(first, 0) << reached.join(", ").toStdString();
  EXPECT_EQ(reached.mid(first, expected.size()).join(", ").toStdString(),
            expected.join(", ").toStdString());
}

TEST_F(DatasetWindowControllerTest, TwoWindowsKeepTheirOwnPeriods) {
  DatasetWindowController first(QStringLiteral("Site A"), patches_);
  DatasetWindowController second(QStringLiteral("Site B"), patches_);
  showTwo(first, second);
  // Each window's picker drives its own model, chosen with the pointer.
  auto* firstPicker = first.window()->findChild<ToolbarPeriodPicker*>();
  auto* secondPicker = second.window()->findChild<ToolbarPeriodPicker*>();
  ASSERT_TRUE(firstPicker && secondPicker);
  // Segment 0 selects day and segment 2 selects month, as the expectations below require.
  testing::clickAt(firstPicker->segment(0));
  testing::clickAt(secondPicker->segment(2));
  ASSERT_TRUE(settle(*first.viewModel()) && settle(*second.viewModel()));
  EXPECT_EQ(first.viewModel()->selectedPeriod(), Period::day);
  EXPECT_EQ(second.viewModel()->selectedPeriod(), Period::month);
  // Day and month give traffic series of different lengths, which shows that each model reloaded
  // for its own period.
  EXPECT_NE(first.viewModel()->trafficData().size(), second.viewModel()->trafficData().size());
  // Each window gets its own toolbar object name.
  EXPECT_NE(first.window()->findChild<QToolBar*>()->objectName(),
            second.window()->findChild<QToolBar*>()->objectName());

  // Side by side, as on a desktop.
  QApplication::processEvents();
  const QPixmap left = first.window()->grab();
  const QPixmap right = second.window()->grab();
  // Both grabs are placed on one canvas with a 16-pixel gap, as tall as the taller of the two.
  QPixmap both(left.width() + right.width() + 16, std::max(left.height(), right.height()));
  both.fill(Qt::darkGray);
  QPainter painter(&both);
  painter.drawPixmap(0, 0, left);
  painter.drawPixmap(left.width() + 16, 0, right);
  painter.end();
  QLabel canvas;
  canvas.setPixmap(both);
  canvas.resize(both.size());
  EXPECT_FALSE(testing::saveScreenshot(canvas, "dataset_windows_side_by_side").isEmpty());
}

TEST_F(DatasetWindowControllerTest, ClosingClearsTheActiveModelOnlyWhenItIsThisWindows) {
  DatasetWindowController first(QStringLiteral("Site A"), patches_);
  DatasetWindowController second(QStringLiteral("Site B"), patches_);
  showTwo(first, second);
  ASSERT_EQ(ActiveViewModelTracker::shared().viewModel(), second.viewModel());

  // Closing the window whose model is not the active one must leave the tracker unchanged.
  first.window()->close();
  EXPECT_EQ(ActiveViewModelTracker::shared().viewModel(), second.viewModel());
  second.window()->close();
  // Closing the window whose model is active clears the tracker.
  EXPECT_EQ(ActiveViewModelTracker::shared().viewModel(), nullptr);
  // The controller keeps window, model and databases after closing.
  EXPECT_TRUE(second.window() && second.viewModel());
  EXPECT_GT(second.viewModel()->totalVolumeRequested(), 0);
}

TEST_F(DatasetWindowControllerTest, ActivationWithoutAWindowStillCreatesTheModel) {
  DatasetWindowController controller(QStringLiteral("Hidden"), patches_);
  // showWindow is never called, so activation must build the model and register it without
  // creating a window.
  activate(controller, "hidden");
  EXPECT_FALSE(controller.window());
  EXPECT_TRUE(controller.viewModel()->isDatasetMode());
  EXPECT_EQ(ActiveViewModelTracker::shared().viewModel(), controller.viewModel());
}

}  // namespace
}  // namespace tarnwell
