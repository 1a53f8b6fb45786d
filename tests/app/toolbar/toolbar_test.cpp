/*
 * Checks the toolbar items against a dataset-mode model: the period picker, the date navigation
 * with its chevrons and title, the service status button, and the shared active-model tracker,
 * ending with screenshots of all three items in one row. Most tests build a DatasetModel, which
 * holds 20 days of traffic up to now or none when given 0, and place one item in a window of its
 * own through showItem. They then either change the model and read the item, or click the item
 * with clickAt and read the model. Before a click that should start a load, the tests call
 * waitIdle or wait for the data range, so that loading started by the constructor has finished.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include "app/active_view_model_tracker.h"
#include "app/toolbar/toolbar_date_navigation.h"
#include "app/toolbar/toolbar_period_picker.h"
#include "app/toolbar/toolbar_service_status.h"
#include "tests/app/support/dataset_model.h"
#include "tests/support/dark_palette.h"
#include "tests/support/hang_limit.h"
#include "tests/support/pointer.h"
#include "tests/support/screenshot.h"
#include "ui/design_colors.h"

namespace tarnwell {
namespace {

using Period = DashboardViewModel::Period;
using testing::clickAt;
using testing::DatasetModel;

// One toolbar item in a window of its own, shown.
template <class Item, class... Args>
Item* showItem(QWidget& window, Args&&... args) {
  // The layout is parented to the window, and adding the item to it reparents the item to the
  // window too, so the window deletes both; the returned pointer is valid only while the window
  // lives.
  auto* row = new QHBoxLayout(&window);
  auto* item = new Item(std::forward<Args>(args)...);
  row->addWidget(item);
  window.show();
  // EXPECT rather than ASSERT because GoogleTest's ASSERT macros work only in functions returning
  // void; a failure is recorded and the item is still returned.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, testing::kHangLimitMs));
  return item;
}

TEST(ToolbarPeriodPickerTest, ShowsThePeriodAndSetsItFromThePointer) {
  DatasetModel data;
  auto& model = data.model();
  QWidget window;
  auto* picker = showItem<ToolbarPeriodPicker>(window, model);
  QSignalSpy actions(picker, &ToolbarPeriodPicker::selectionChanged);

  EXPECT_EQ(picker->width(), 185);
  EXPECT_EQ(picker->segment(0)->text(), "Day");
  EXPECT_EQ(picker->segment(1)->text(), "Week");
  EXPECT_EQ(picker->segment(2)->text(), "Month");
  // A fresh model shows Week, segment 1.
  EXPECT_EQ(picker->selectedSegment(), 1);

  // Set elsewhere (the View menu): shown without the control's action.
  model.setSelectedPeriod(Period::month);
  EXPECT_EQ(picker->selectedSegment(), 2);
  // selectionChanged counts only choices made on the control; a period set on the model moves the
  // highlight without emitting it.
  EXPECT_EQ(actions.count(), 0);

  ASSERT_TRUE(data.waitIdle());
  clickAt(picker->segment(0));
  EXPECT_EQ(model.selectedPeriod(), Period::day);
  EXPECT_EQ(picker->selectedSegment(), 0);
  ASSERT_EQ(actions.count(), 1);
  // The signal's first argument is the chosen segment index, 0 for Day.
  EXPECT_EQ(actions.at(0).at(0).toInt(), 0);

  // Choosing the selected period loads again.
  ASSERT_TRUE(data.waitIdle());
  // Created after the wait so that it counts only loads started by the second click on the already
  // chosen Day segment, which still emits selectionChanged, bringing the count to 2.
  QSignalSpy loads(&model, &DashboardViewModel::isLoadingChanged);
  clickAt(picker->segment(0));
  EXPECT_EQ(model.selectedPeriod(), Period::day);
  EXPECT_GE(loads.count(), 1);
  EXPECT_EQ(actions.count(), 2);
}

// The chosen period is told from the others by its face alone, on light and dark palettes.
TEST(ToolbarPeriodPickerTest, TheChosenSegmentStandsOutOnEveryPalette) {
  // Each pass builds its own model, window and picker under one of three palettes: the
  // application's own, a dark one and a darker one.
  for (const QPalette& palette :
       {QApplication::palette(), testing::darkPalette(), testing::darkerPalette()}) {
    const testing::ScopedPalette scheme(palette);
    DatasetModel data;
    QWidget window;
    auto* picker = showItem<ToolbarPeriodPicker>(window, data.model());
    ASSERT_EQ(picker->selectedSegment(), 1);
    // As drawn in its window: a translucent face shows what lies under it.
    const QImage drawn = window.grab().toImage();
    // Samples one pixel 4 px in from a segment's left edge at half its height, mapped into window
    // coordinates because the image is a grab of the whole window.
    const auto face = [&](int index) {
      QAbstractButton* segment = picker->segment(index);
      return drawn.pixelColor(segment->mapTo(&window, QPoint(4, segment->height() / 2)));
    };
    // Compares Week (1, the chosen segment) with Day (0); the stream output puts both colours in
    // the failure message.
    EXPECT_GE(Design::Colors::contrastRatio(face(1), face(0)), 1.3)
        << face(1).name().toStdString() << " on " << face(0).name().toStdString();
  }
}

TEST(ToolbarDateNavigationTest, ChevronsFollowTheModelAndMoveIt) {
  DatasetModel data;
  auto& model = data.model();
  QWidget window;
  auto* navigation = showItem<ToolbarDateNavigation>(window, model);
  // The data range loads after construction, so the chevrons are read only once its start is
  // valid.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return model.dataRangeStart().isValid(); }, testing::kHangLimitMs));

  EXPECT_EQ(navigation->titleLabel()->width(), 145);
  EXPECT_EQ(navigation->titleLabel()->text(), model.periodTitle());
  EXPECT_TRUE(navigation->previousButton()->isEnabled());
  // With traffic ending now, the shown period is the latest one, so only the previous chevron can
  // move.
  EXPECT_FALSE(navigation->nextButton()->isEnabled());

  const QString before = model.periodTitle();
  // Going back changes the title; the label follows it, and next becomes enabled; going forward
  // again restores the first title.
  clickAt(navigation->previousButton());
  EXPECT_NE(model.periodTitle(), before);
  EXPECT_EQ(navigation->titleLabel()->text(), model.periodTitle());
  EXPECT_TRUE(navigation->nextButton()->isEnabled());
  clickAt(navigation->nextButton());
  EXPECT_EQ(navigation->titleLabel()->text(), before);
}

TEST(ToolbarDateNavigationTest, PreviousIsDisabledWithoutADataRange) {
  DatasetModel data(0);
  QWidget window;
  auto* navigation = showItem<ToolbarDateNavigation>(window, data.model());
  EXPECT_FALSE(data.model().dataRangeStart().isValid());
  // With no traffic the range start stays invalid, so there is nowhere to go back to.
  EXPECT_FALSE(navigation->previousButton()->isEnabled());
}

TEST(ToolbarServiceStatusTest, DotFollowsTheServiceAndTheLabelNamesTheComputer) {
  EXPECT_EQ(ToolbarServiceStatus::labelText(QStringLiteral("Studio")),
            QStringLiteral("Content Caching — Studio"));
  EXPECT_EQ(ToolbarServiceStatus::labelText(std::nullopt),
            QStringLiteral("Content Caching — Unknown"));
  // An empty name is treated like a missing one: both read "Unknown".
  EXPECT_EQ(ToolbarServiceStatus::labelText(QString()),
            QStringLiteral("Content Caching — Unknown"));

  DatasetModel data(0);
  auto& model = data.model();
  QWidget window;
  auto* status = showItem<ToolbarServiceStatus>(window, model, QStringLiteral("Studio"));
  EXPECT_EQ(status->label()->text(), QStringLiteral("Content Caching — Studio"));
  EXPECT_EQ(status->dot()->color(), Design::Colors::systemRed());
  EXPECT_EQ(status->dot()->size(), QSize(8, 8));
  model.setIsServiceRunning(true);
  EXPECT_EQ(status->dot()->color(), Design::Colors::systemGreen());
  model.setIsServiceRunning(false);
  // The dot follows the model in both directions: red while not running, green while running.
  EXPECT_EQ(status->dot()->color(), Design::Colors::systemRed());

  // The dot and the text are part of the one button.
  QSignalSpy clicks(status, &QAbstractButton::clicked);
  clickAt(status->dot());
  clickAt(status->label());
  // Clicking either the dot or the label emits the status button's clicked, one signal per click.
  EXPECT_EQ(clicks.count(), 2);
}

// A pretty host name may hold anything; it is shown as written, never read as markup.
TEST(ToolbarServiceStatusTest, AComputerNameIsShownAsWritten) {
  DatasetModel data(0);
  QWidget window;
  const QString name = QStringLiteral("<b>Lab</b> <i>2</i>");
  auto* status = showItem<ToolbarServiceStatus>(window, data.model(), name);
  const QLabel* label = status->label();
  // If the tags were read as rich text they would vanish and the label would be narrower than the
  // full literal string; a size hint at least that wide shows they are drawn as characters.
  EXPECT_GE(label->sizeHint().width(),
            label->fontMetrics().horizontalAdvance(ToolbarServiceStatus::labelText(name)));
}

TEST(ActiveViewModelTrackerTest, HoldsTheModelUntilItGoesAway) {
  auto& tracker = ActiveViewModelTracker::shared();
  // shared() hands back the same instance on every call.
  EXPECT_EQ(&tracker, &ActiveViewModelTracker::shared());
  QSignalSpy changes(&tracker, &ActiveViewModelTracker::viewModelChanged);
  {
    DatasetModel data(0);
    tracker.setViewModel(&data.model());
    EXPECT_EQ(tracker.viewModel(), &data.model());
    tracker.setViewModel(&data.model());
    // Setting the model it already holds emits nothing, so one change so far.
    EXPECT_EQ(changes.count(), 1);
  }
  // When DatasetModel leaves the scope, its model is destroyed; the tracker drops it to null and
  // emits once more, and setting null again emits nothing.
  EXPECT_EQ(tracker.viewModel(), nullptr);
  EXPECT_EQ(changes.count(), 2);
  tracker.setViewModel(nullptr);
  EXPECT_EQ(changes.count(), 2);
}

TEST(ToolbarScreenshotTest, ItemsInARow) {
  DatasetModel data;
  auto& model = data.model();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return model.dataRangeStart().isValid(); }, testing::kHangLimitMs));
  // One model feeds both passes; each pass sets the running state before showing the row and names
  // its image after that state.
  for (const bool running : {true, false}) {
    QWidget window;
    // A white background gives both images the same backdrop.
    window.setStyleSheet(QStringLiteral("background: white;"));
    auto* row = new QHBoxLayout(&window);
    row->addWidget(new ToolbarPeriodPicker(model));
    row->addSpacing(8);
    row->addWidget(new ToolbarDateNavigation(model));
    row->addStretch(1);
    row->addWidget(new ToolbarServiceStatus(model, QStringLiteral("Studio")));
    model.setIsServiceRunning(running);
    window.resize(900, 44);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testing::kHangLimitMs));
    EXPECT_FALSE(testing::saveScreenshot(window, running ? QStringLiteral("toolbar_items_running")
                                                         : QStringLiteral("toolbar_items_stopped"))
                     .isEmpty());
  }
}

}  // namespace
}  // namespace tarnwell
