/*
 * Drives the dashboard through its data states and several loaded views, checks what the view
 * shows at each step, and saves a screenshot of each one. The state test reuses one page and
 * changes the model's error and data state in turn. The loaded tests seed six weeks of generated
 * traffic before the page opens. They then pick periods, resize the window, hover, click and wait
 * for animations to settle before each capture. One test also checks scroll bar pixels, and every
 * capture only has to return a non-empty result.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimeZone>
#include <algorithm>

#include "dashboard/views/breakdown_panel.h"
#include "dashboard/views/breakdown_row.h"
#include "dashboard/views/horizontal_stacked_bar.h"
#include "dashboard/views/kpi_panel.h"
#include "dashboard/views/section_header_with_info.h"
#include "dashboard/views/traffic_chart.h"
#include "tests/dashboard/views/support/dashboard_fixture_data.h"
#include "tests/dashboard/views/support/dashboard_page.h"
#include "tests/support/hang_limit.h"
#include "tests/support/screenshot.h"

namespace tarnwell {
namespace {

using testing::DashboardPage;
using testing::saveScreenshot;
using DataState = DashboardViewModel::DataState;
using Period = DashboardViewModel::Period;

// Tall enough to show the whole loaded page without scrolling.
constexpr QSize kFullPage(1280, 1180);

// Each shot pairs an error text and a data state with the screen they must select; the same state
// can lead to different screens depending on the error.
TEST(DashboardScreenshotsTest, StateScreens) {
  struct Shot {
    const char* name;
    DataState state;
    const char* error;
    DashboardScreen screen;
  };
  // Both noData rows with an error expect importError while the plain noData row expects noData,
  // and loaded plus an error expects loadError.
  const Shot shots[] = {
      {"not_enabled", DataState::cachingServerNotRunning, nullptr, DashboardScreen::notEnabled},
      {"import_error_full_disk_access", DataState::noData,
       "drovan: reading the caching database needs Full Disk Access for this application",
       DashboardScreen::importError},
      {"import_error", DataState::noData,
       "drovan: the log export failed: log: Could not open the system log store (exit status 70)",
       DashboardScreen::importError},
      {"importing", DataState::importing, nullptr, DashboardScreen::importing},
      {"no_data", DataState::noData, nullptr, DashboardScreen::noData},
      {"load_error", DataState::loaded, "database disk image is malformed",
       DashboardScreen::loadError},
  };
  // One page in main mode serves every shot, so each shot must overwrite whatever the previous one
  // left in the model.
  DashboardPage page(DashboardPage::Mode::main);
  page.open();
  for (const Shot& shot : shots) {
    // The error is set before the state on every shot; a null error becomes an empty QString,
    // which clears the previous shot's message so it cannot carry into the next one.
    page.model().setError(shot.error ? QString::fromUtf8(shot.error) : QString());
    page.model().setDataState(shot.state);
    // Lets the view react to both model changes before its current screen is checked.
    QApplication::processEvents();
    EXPECT_EQ(page.view().currentScreen(), shot.screen) << shot.name;
    EXPECT_FALSE(saveScreenshot(page.view(), QString::fromLatin1(shot.name)).isEmpty());
  }
}

// A dashboard over six weeks of generated traffic ending on Wednesday 19 March 2025, 18:00 UTC.
class LoadedDashboardTest : public ::testing::Test {
 protected:
  // The databases are filled before open() so the model's first load already sees the data, which
  // the loaded-state assertion below relies on.
  void SetUp() override {
    testing::fillRealisticData(page_.databases(),
                               QDateTime(QDate(2025, 2, 1), QTime(0, 0), QTimeZone::utc()),
                               QDateTime(QDate(2025, 3, 19), QTime(18, 0), QTimeZone::utc()));
    page_.open();
    ASSERT_EQ(page_.model().dataState(), DataState::loaded);
    page_.view().resize(kFullPage);
    QApplication::processEvents();
  }

  // Selecting a period starts a reload; this waits until isLoading is false, up to the hang limit.
  // A failed ASSERT here only leaves this helper, and the calling test keeps running.
  void choose(Period period) {
    page_.model().setSelectedPeriod(period);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page_.model().isLoading(); }, testing::kHangLimitMs));
    QApplication::processEvents();
  }

  DashboardPage page_;
};

TEST_F(LoadedDashboardTest, DayWeekAndMonth) {
  // Each period is paired with the exact number of trafficData entries it must produce and the
  // name of its screenshot.
  const std::tuple<Period, const char*, qsizetype> views[] = {
      {Period::day, "loaded_day", 24},
      {Period::week, "loaded_week", 28},
      {Period::month, "loaded_month", 31},
  };
  for (const auto& [period, name, buckets] : views) {
    choose(period);
    EXPECT_EQ(page_.model().trafficData().size(), buckets) << name;
    EXPECT_GT(page_.model().totalVolumeRequested(), 0) << name;
    EXPECT_FALSE(page_.model().deviceBreakdown().isEmpty()) << name;
    EXPECT_EQ(page_.view().currentScreen(), DashboardScreen::loaded);
    EXPECT_FALSE(saveScreenshot(page_.view(), QString::fromLatin1(name)).isEmpty());
  }
  // The loop ends on the month period, so this 1024x768 shot shows month data; week is then chosen
  // again for the 1280x800 shot.
  page_.view().resize(1024, 768);
  EXPECT_FALSE(saveScreenshot(page_.view(), QStringLiteral("loaded_month_minimum_size")).isEmpty());
  choose(Period::week);
  page_.view().resize(1280, 800);
  EXPECT_FALSE(saveScreenshot(page_.view(), QStringLiteral("loaded_week_default_size")).isEmpty());
}

// Average lightness of the scroll bar's middle column over `rows`.
int averageLightness(const QImage& image, const QRect& rows) {
  // Samples only the image's middle column and ignores the x of `rows`; with lightness 100, 110
  // and 120 over three rows the result is 330 / 3 = 110, using integer division.
  int sum = 0;
  for (int y = rows.top(); y <= rows.bottom(); ++y) {
    sum += image.pixelColor(image.width() / 2, y).lightness();
  }
  // The max with 1 keeps an empty or inverted rect from dividing by zero.
  return sum / std::max(1, rows.height());
}

// At the top of the page the thumb must read as a thumb: clearly darker than its groove.
TEST_F(LoadedDashboardTest, ScrollBarThumbStandsOutFromItsGroove) {
  // At 1024x768 the page is taller than the viewport, so the bar must be visible and scrollable
  // before any measuring starts.
  page_.view().resize(1024, 768);
  QApplication::processEvents();
  QScrollBar* bar = page_.find<QScrollArea>("pageScrollArea")->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(0);
  // Rebuilds the bar's current state as a style option so that subControlRect returns the thumb
  // and groove rects the bar actually paints at value 0.
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = Qt::Vertical;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  option.subControls = QStyle::SC_All;
  const QRect thumb =
      bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
  const QRect groove =
      bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
  // Each sampled band is trimmed by 4 px at each end, so the groove needs more than 12 px below
  // the thumb; a 20 px gap leaves 20 - 8 = 12 rows to average.
  ASSERT_GT(groove.bottom() - thumb.bottom(), 12) << "no groove below the thumb to compare";

  const QImage image = bar->grab().toImage();
  // The 4 px trim keeps the thumb's end edges out of its average.
  const int thumbLightness = averageLightness(image, thumb.adjusted(0, 4, 0, -4));
  const int grooveLightness = averageLightness(
      image, QRect(0, thumb.bottom() + 4, 1, groove.bottom() - thumb.bottom() - 8));
  // The groove must be at least 40 lightness units (QColor's 0 to 255 scale) lighter than the
  // thumb.
  EXPECT_GE(grooveLightness - thumbLightness, 40)
      << "thumb " << thumbLightness << ", groove " << grooveLightness;
  EXPECT_FALSE(saveScreenshot(*bar, QStringLiteral("page_scroll_bar")).isEmpty());
}

// Expands the first device row that has a disclosure control, then checks the revealed detail rows
// at full size and at the minimum window size.
TEST_F(LoadedDashboardTest, ExpandedDeviceRow) {
  auto* devices = page_.find<BreakdownPanel>("deviceTypesPanel");
  BreakdownRow* expandable = nullptr;
  for (auto* row : devices->findChildren<BreakdownRow*>("breakdownRow")) {
    if (row->hasDisclosure()) {
      expandable = row;
      break;
    }
  }
  // Clicking starts the expansion; the chevron turning fully to 90 degrees is one signal that it
  // has finished.
  ASSERT_NE(expandable, nullptr);
  QTest::mouseClick(expandable, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return expandable->chevronRotation() == 90.0; },
                              testing::kHangLimitMs));
  // The reveal is over once the shown holder has no height limit left.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto holders = devices->findChildren<QWidget*>("detailRows");
        return std::any_of(holders.begin(), holders.end(), [](const QWidget* holder) {
          return holder->isVisible() && holder->maximumHeight() == QWIDGETSIZE_MAX;
        });
      },
      testing::kHangLimitMs));
  EXPECT_FALSE(devices->findChildren<DetailRow*>().isEmpty());
  EXPECT_FALSE(saveScreenshot(page_.view(), QStringLiteral("expanded_device_row")).isEmpty());

  // The narrowest window scrolled down to the expanded row: long model names still fit, cut
  // short with an ellipsis before the share where they must be.
  page_.view().resize(1024, 768);
  QApplication::processEvents();
  // The 200 px vertical margin brings the rows below the expanded one into view for the
  // minimum-size screenshot.
  page_.find<QScrollArea>("pageScrollArea")->ensureWidgetVisible(expandable, 0, 200);
  int shownRows = 0;
  for (const DetailRow* row : devices->findChildren<DetailRow*>()) {
    if (!row->isVisible()) continue;
    ++shownRows;
    const auto* name = row->findChild<QLabel*>("detailLabel");
    const auto* share = row->findChild<QLabel*>("detailPercentage");
    ASSERT_TRUE(name && share);
    // The drawn text must fit inside the label's contents, so any eliding has already happened.
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width())
        << row->label().toStdString();
    EXPECT_LE(name->geometry().right(), share->geometry().left()) << row->label().toStdString();
    // Either the full label is shown or a prefix ending in U+2026; for example "MacBook…" passes
    // for "MacBookPro18,3" because "MacBook" is a prefix of it.
    EXPECT_TRUE(name->text() == row->label() || (name->text().endsWith(QChar(0x2026)) &&
                                                 row->label().startsWith(name->text().chopped(1))))
        << name->text().toStdString() << " for " << row->label().toStdString();
  }
  // Makes sure the loop actually checked at least one visible detail row.
  EXPECT_GT(shownRows, 0);
  EXPECT_FALSE(
      saveScreenshot(page_.view(), QStringLiteral("expanded_device_row_minimum_size")).isEmpty());
}

TEST_F(LoadedDashboardTest, HoveredBarAndSegment) {
  auto* chart = page_.find<TrafficChart>("trafficChart");
  // Hovering at the centre of bar 9, 150 px down, must select that bar; its tooltip is expected to
  // hold three texts.
  QTest::mouseMove(chart, QPoint(qRound(chart->barCentreX(9)), 150));
  ASSERT_EQ(chart->selectedIndex(), 9);
  EXPECT_EQ(chart->tooltipTexts().size(), 3);
  EXPECT_FALSE(saveScreenshot(page_.view(), QStringLiteral("hovered_bar")).isEmpty());
  QTest::mouseMove(chart, QPoint(qRound(chart->barCentreX(0)), 150));
  EXPECT_EQ(chart->selectedIndex(), 0);
  EXPECT_FALSE(saveScreenshot(page_.view(), QStringLiteral("hovered_bar_first")).isEmpty());
  // A synthetic Leave event ends the chart hover before the stacked bar is hovered for the next
  // shot.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(chart, &leave);

  auto* bar = page_.find<BreakdownPanel>("contentTypesPanel")
                  ->findChild<HorizontalStackedBar*>("stackedBar");
  // A point a quarter of the way across and 6 px down must land on a segment of the content-types
  // bar.
  QTest::mouseMove(bar, QPoint(bar->width() / 4, 6));
  ASSERT_TRUE(bar->hoveredIndex().has_value());
  EXPECT_FALSE(saveScreenshot(page_.view(), QStringLiteral("hovered_segment")).isEmpty());
}

TEST_F(LoadedDashboardTest, BothWarningsAndInfoPopover) {
  DashboardViewModel& model = page_.model();
  // A cache pressure of 100 and a peak throughput of 0.72 must each make the badge on its KPI card
  // visible.
  model.setCachePressure(100);
  model.setPeakThroughput(0.72);
  QApplication::processEvents();
  EXPECT_TRUE(page_.find<KpiCard>("cachePressureCard")->badge()->isVisible());
  EXPECT_TRUE(page_.find<KpiCard>("peakThroughputCard")->badge()->isVisible());
  auto* header =
      page_.find<BreakdownPanel>("contentTypesPanel")->findChild<SectionHeaderWithInfo*>();
  // Clicking the info icon of the content-types header must open its popover, so the shot shows
  // both badges and the popover together.
  QTest::mouseClick(header->infoIcon(), Qt::LeftButton);
  EXPECT_TRUE(header->showPopover());
  EXPECT_FALSE(saveScreenshot(page_.view(), QStringLiteral("both_warnings")).isEmpty());
}

}  // namespace
}  // namespace tarnwell
