/*
 * Checks the dashboard view against a model whose values the test sets by hand through
 * DashboardPage. It covers which screen each data state and error selects, the Full Disk Access
 * form of the import error, retry, and the KPI cards with their warning badges. It also covers the
 * breakdown panels with their rows, expandable details and escaped labels, and the footer's update
 * button in the main mode. Each check sets model values, then processes events so the view has
 * updated before widgets are found by object name and read.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "dashboard/views/breakdown_panel.h"
#include "dashboard/views/breakdown_row.h"
#include "dashboard/views/dashboard_warnings.h"
#include "dashboard/views/horizontal_stacked_bar.h"
#include "dashboard/views/kpi_panel.h"
#include "dashboard/views/traffic_section.h"
#include "dashboard/views/update_button.h"
#include "tests/dashboard/views/support/dashboard_page.h"
#include "tests/support/hang_limit.h"
#include "ui/design_colors.h"

namespace tarnwell {
namespace {

using testing::DashboardPage;
using DataState = DashboardViewModel::DataState;

// A null QString stands for the absence of an error.
QString noError() { return QString(); }

// The error is set before the state, so when the state change is handled the view already sees the
// new error. processEvents then lets queued updates reach the widgets.
void showState(DashboardViewModel& model, DataState state, const QString& error) {
  model.setError(error);
  model.setDataState(state);
  QApplication::processEvents();
}

// find returns nullptr for a widget that is not on the page, so a missing widget counts as not
// visible.
bool visible(const QWidget* widget) { return widget && widget->isVisible(); }

TEST(DashboardViewTest, ScreenIsChosenInOrder) {
  struct Case {
    DataState state;
    QString error;
    DashboardScreen screen;
    QString title;
    bool footer;
  };
  // The cases give the order of precedence. cachingServerNotRunning wins even when there is an
  // error. Any error with importing or noData gives importError, and an error with loaded gives
  // loadError. Otherwise the state picks its own screen, and only the loaded states show the
  // footer.
  const Case cases[] = {
      {DataState::cachingServerNotRunning, "boom", DashboardScreen::notEnabled,
       "Content Caching Is Not Enabled", false},
      {DataState::importing, "boom", DashboardScreen::importError, "Unable to import data", false},
      {DataState::importing, noError(), DashboardScreen::importing,
       "Importing Content Caching Service Telemetry Data", false},
      {DataState::noData, noError(), DashboardScreen::noData, "No data available", false},
      {DataState::noData, "helper failed", DashboardScreen::importError, "Unable to import data",
       false},
      {DataState::loaded, "disk I/O error", DashboardScreen::loadError, "Error loading data", true},
      {DataState::loaded, noError(), DashboardScreen::loaded, QString(), true},
  };
  DashboardPage page;
  page.open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.isEmpty() ? QStringLiteral("loaded").toStdString()
                                   : c.title.toStdString());
    showState(page.model(), c.state, c.error);
    EXPECT_EQ(page.view().currentScreen(), c.screen);
    EXPECT_EQ(visible(page.find("footer")), c.footer);
    EXPECT_EQ(visible(page.find("loadedDashboard")), c.screen == DashboardScreen::loaded);
    if (!c.title.isEmpty()) {
      EXPECT_EQ(page.text("screenTitle"), c.title);
    }
  }
  // No widget by that name exists anywhere on the page.
  EXPECT_EQ(page.find("stateScreen"), nullptr);
  EXPECT_EQ(page.text("performanceHeading"), "Performance");
  // The page is as narrow as the window may be; the window holds the height with its bars.
  EXPECT_EQ(page.view().minimumWidth(), 1024);
  EXPECT_LT(page.view().minimumHeight(), 768);
}

TEST(DashboardViewTest, ImportErrorOffersFullDiskAccessOnlyForTheExactPhrase) {
  DashboardPage page;
  page.open();
  // Only this exact, case-sensitive text selects the Full Disk Access screen.
  showState(page.model(), DataState::noData, "drovan: Full Disk Access is needed");
  EXPECT_EQ(page.text("screenTitle"), "Full Disk Access Required");
  EXPECT_TRUE(page.text("screenMessage").startsWith("Halvane needs Full Disk Access"));
  EXPECT_EQ(page.find<QLabel>("screenMessage")->palette().color(QPalette::WindowText),
            Design::Colors::labelSecondary());
  auto* open = page.find<QPushButton>("openFullDiskAccessButton");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->text(), QString::fromUtf8("Open Full Disk Access Settings\u2026"));
  EXPECT_NE(page.find<QPushButton>("retryImportButton"), nullptr);
  QTest::mouseClick(open, Qt::LeftButton);
  // openedUrls records what the view tried to open, and this button opens nothing here.
  EXPECT_TRUE(page.openedUrls().isEmpty()) << "no settings pane to open here";

  // The same words in lower case fall back to the plain import error: the message is shown as
  // given, in red, with retry but no settings button.
  showState(page.model(), DataState::noData, "drovan: full disk access is needed");
  EXPECT_EQ(page.text("screenTitle"), "Unable to import data");
  EXPECT_EQ(page.text("screenMessage"), "drovan: full disk access is needed");
  EXPECT_EQ(page.find<QLabel>("screenMessage")->palette().color(QPalette::WindowText),
            Design::Colors::systemRed());
  EXPECT_EQ(page.find<QPushButton>("openFullDiskAccessButton"), nullptr);
  EXPECT_NE(page.find<QPushButton>("retryImportButton"), nullptr);
}

TEST(DashboardViewTest, RetryAfterALoadErrorLoadsAgain) {
  DashboardPage page;
  page.open();
  showState(page.model(), DataState::loaded, "database is locked");
  EXPECT_EQ(page.text("screenMessage"), "database is locked");
  // Retry clears the error. With the state still loaded, the loaded screen returns.
  QTest::mouseClick(page.find<QPushButton>("retryButton"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(page.model().error().isNull());
  EXPECT_EQ(page.view().currentScreen(), DashboardScreen::loaded);
}

TEST(DashboardViewTest, WarningsFollowLevelsAndSwitches) {
  struct Case {
    bool enabled;
    double value;
    double warning;
    double critical;
    QString pressureText;
    QString throughputText;
    QColor color;
  };
  const QColor red = Design::Colors::systemRed();
  const QColor orange = Design::Colors::systemOrange();
  // A value equal to the warning level gives an orange "near" badge, and a value at or above
  // critical gives a red one. A value below warning, or any value with the switch off, gives no
  // badge. When warning (95) is above critical (90), 92 already passes critical and turns red.
  const Case cases[] = {
      {true, 60, 60, 100, "Cache near capacity", "Link near saturation", orange},
      {true, 100, 60, 100, "Cache at capacity", "Link saturated", red},
      {true, 59, 60, 100, QString(), QString(), QColor()},
      {false, 100, 60, 100, QString(), QString(), QColor()},
      {true, 92, 95, 90, "Cache at capacity", "Link saturated", red},
  };
  DashboardPage page;
  page.open();
  showState(page.model(), DataState::loaded, noError());
  DashboardViewModel& model = page.model();
  auto* pressureCard = page.find<KpiCard>("cachePressureCard");
  auto* throughputCard = page.find<KpiCard>("peakThroughputCard");
  // Taken once before the cases, so every case is compared with the card's size without a badge.
  const int cardHeight = pressureCard->height();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    model.setPressureEnabled(c.enabled);
    model.setPressureWarning(c.warning);
    model.setPressureCritical(c.critical);
    model.setCachePressure(static_cast<int>(c.value));
    // Throughput uses the same table scaled to Gbit/s.
    model.setThroughputEnabled(c.enabled);
    // Dividing by 100 keeps the same ratios: for example, 60 and 100 become 0.6 and 1.0 Gbit/s.
    model.setThroughputWarning(c.warning / 100);
    model.setThroughputCritical(c.critical / 100);
    model.setPeakThroughput(c.value / 100);
    QApplication::processEvents();
    for (auto [card, text] :
         {std::pair{pressureCard, c.pressureText}, std::pair{throughputCard, c.throughputText}}) {
      EXPECT_EQ(card->badge()->isVisible(), !text.isEmpty());
      if (!text.isEmpty()) {
        EXPECT_EQ(card->badge()->text(), text);
        EXPECT_EQ(card->badge()->color(), c.color);
      }
      EXPECT_EQ(card->height(), cardHeight) << "the badge never changes the card's size";
    }
  }
}

// The pressure badge would open a settings pane, which this system lacks: only the web page
// behind the throughput badge opens.
TEST(DashboardViewTest, WarningBadgeSitsUnderTheValueAndOpensItsPage) {
  DashboardPage page;
  page.open();
  showState(page.model(), DataState::loaded, noError());
  page.model().setCachePressure(100);
  page.model().setPeakThroughput(0.7);
  QApplication::processEvents();
  auto* card = page.find<KpiCard>("cachePressureCard");
  // The badge starts at the value's left edge, and its bottom sits 12 px below the value's bottom.
  const QRect value = card->findChild<QLabel*>("kpiValue")->geometry();
  const QRect badge = card->badge()->geometry();
  EXPECT_EQ(badge.left(), value.left());
  EXPECT_EQ(badge.bottom(), value.bottom() + 12);
  EXPECT_LE(badge.bottom(), card->height()) << "inside the card's padding";
  QTest::mouseClick(card->badge(), Qt::LeftButton);
  QTest::mouseClick(page.find<KpiCard>("peakThroughputCard")->badge(), Qt::LeftButton);
  // Two clicks, yet the list holds one URL, from the throughput badge.
  EXPECT_EQ(page.openedUrls(), QList<QUrl>{contentCachingGuideUrl()});
}

TEST(DashboardViewTest, CardsShowTheFormattedFigures) {
  DashboardPage page;
  page.open();
  showState(page.model(), DataState::loaded, noError());
  DashboardViewModel& model = page.model();
  // 1536 << 30 bytes shows as "1.5 TB", so each unit step is 1024. 1 << 30 bytes shows as "1.0
  // GB".
  model.setTotalVolumeRequested(1536LL << 30);
  model.setTotalVolumeCached(1LL << 30);
  model.setCachePressure(60);
  model.setCacheEfficiency(87.456);
  // 0.996 rounds to "1.00 Gbps" with two decimals, while exactly 1.0 shows "1.0 Gbps". The
  // decimals follow the value before rounding.
  model.setPeakThroughput(0.996);
  QApplication::processEvents();
  const auto value = [&page](const char* card) {
    return page.find<KpiCard>(QString::fromLatin1(card))->value();
  };
  EXPECT_EQ(value("dataServedCard"), "1.5 TB");
  EXPECT_EQ(value("bandwidthSavedCard"), "1.0 GB");
  EXPECT_EQ(value("cachePressureCard"), "60%");
  EXPECT_EQ(value("cacheEfficiencyCard"), "87.46%");
  EXPECT_EQ(value("peakThroughputCard"), "1.00 Gbps");
  model.setPeakThroughput(1.0);
  QApplication::processEvents();
  EXPECT_EQ(value("peakThroughputCard"), "1.0 Gbps");
  QStringList titles;
  for (auto* title : page.find("kpiPanel")->findChildren<QLabel*>("kpiTitle")) {
    titles << title->text();
  }
  // The cards keep this order in the panel.
  EXPECT_EQ(titles, (QStringList{"Data Served", "Bandwidth Saved", "Cache Pressure",
                                 "Cache Efficiency", "Peak Throughput"}));
}

TEST(DashboardViewTest, EmptyPanelsShowTheirTexts) {
  DashboardPage page;
  page.open();
  showState(page.model(), DataState::loaded, noError());
  const std::pair<const char*, const char*> panels[] = {
      {"contentTypesPanel", "Log data not available for this period"},
      {"trafficDestinationPanel", "No traffic data available"},
      {"deviceTypesPanel", "No device data available"},
  };
  for (const auto& [name, emptyText] : panels) {
    auto* panel = page.find<BreakdownPanel>(QString::fromLatin1(name));
    EXPECT_TRUE(panel->isEmptyStateShown()) << name;
    EXPECT_EQ(panel->findChild<QLabel*>("emptyText")->text(), emptyText);
    EXPECT_TRUE(visible(panel->findChild<QLabel*>("sectionTitle"))) << name;
    EXPECT_FALSE(visible(panel->findChild<QWidget*>("stackedBar"))) << name;
    // Empty states keep a height of at least 200 px, so a panel does not collapse without data.
    EXPECT_GE(panel->findChild<QWidget*>("emptyState")->height(), 200);
  }
  // A loaded period without metrics still has its zero buckets: a chart of empty bars.
  auto* traffic = page.find<TrafficSection>("trafficSection");
  // The loaded state already holds 28 traffic buckets, all zero, so the chart shows bars rather
  // than its empty state.
  EXPECT_EQ(page.model().trafficData().size(), 28);
  EXPECT_FALSE(traffic->isEmptyStateShown());
  // Only a traffic list with no buckets at all shows the empty state.
  page.model().setTrafficData({});
  EXPECT_TRUE(traffic->isEmptyStateShown());
}

TEST(DashboardViewTest, RowsShowLabelsSharesAndExpandIntoDetails) {
  DashboardPage page;
  page.open();
  showState(page.model(), DataState::loaded, noError());
  DashboardViewModel& model = page.model();
  model.setContentBreakdown({{"Apps", "Apps", 10, 100, 60.0, 50},
                             {"OS Updates", "OS Updates", 5, 60, 39.95, 80},
                             {"Other", "Other", 1, 1, 0.05, 0}});
  model.setContentDetails({{"Apps", {}}, {"OS Updates", {{"iOS 18.3 (062-14535)", 70.0}}}});
  model.setDeviceBreakdown({{"iPhone", "iPhone", 10, 100, 100.0, 2}});
  model.setDeviceDetails({{"iPhone", {{"iPhone 14 Pro", 75.0}, {"Unidentified models", 25.0}}}});
  model.setTrafficDestination({{"Peers", "Content Caching Peers", 30, 30.0},
                               {"EndUserDevices", "End-User Devices", 70, 70.0}});
  QApplication::processEvents();

  auto* content = page.find<BreakdownPanel>("contentTypesPanel");
  const auto rows = content->findChildren<BreakdownRow*>("breakdownRow");
  ASSERT_EQ(rows.size(), 3);
  // The row shows "Applications" for the key "Apps", and its colour is chosen for that key.
  EXPECT_EQ(rows[0]->label(), "Applications");
  EXPECT_EQ(rows[0]->color(), QColor(0, 136, 255));
  EXPECT_FALSE(rows[0]->hasDisclosure()) << "an empty detail list gives no chevron";
  // 39.95 shows as "40.0%" with one decimal. 0.05, below 0.1, shows as "<0.1%", while the bar's
  // tooltip rounds the same share to "0.1%".
  EXPECT_EQ(rows[1]->percentage(), "40.0%");
  EXPECT_EQ(rows[2]->percentage(), "<0.1%");
  const auto* bar = content->findChild<HorizontalStackedBar*>("stackedBar");
  EXPECT_EQ(bar->segments().value(0).label, "Applications");
  EXPECT_EQ(HorizontalStackedBar::tooltipText(bar->segments().value(2)), "Other: 0.1%");

  auto* devices = page.find<BreakdownPanel>("deviceTypesPanel");
  auto* iphone = devices->findChild<BreakdownRow*>("breakdownRow");
  auto* details = devices->findChild<QWidget*>("detailRows");
  ASSERT_TRUE(iphone && details);
  EXPECT_FALSE(visible(details));
  // Clicking a row that has details toggles its key in the model's expanded set. The chevron then
  // turns to 90° and the details open over time, hence the waits.
  QTest::mouseClick(iphone, Qt::LeftButton);
  EXPECT_TRUE(model.expandedDeviceTypes().contains("iPhone"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return iphone->chevronRotation() == 90.0; }, testing::kHangLimitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible(details) && details->height() > 0; },
                              testing::kHangLimitMs));
  QStringList detailTexts;
  for (auto* row : details->findChildren<DetailRow*>())
    detailTexts << row->label() + " " + row->percentage();
  EXPECT_EQ(detailTexts, (QStringList{"iPhone 14 Pro 75.0%", "Unidentified models 25.0%"}));
  QTest::mouseClick(iphone, Qt::LeftButton);
  EXPECT_FALSE(model.expandedDeviceTypes().contains("iPhone"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !visible(details); }, testing::kHangLimitMs));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return iphone->chevronRotation() == 0.0; }, testing::kHangLimitMs));

  QTest::mouseClick(rows[0], Qt::LeftButton);
  EXPECT_TRUE(model.expandedContentTypes().isEmpty()) << "rows without details ignore clicks";
  auto* destination = page.find<BreakdownPanel>("trafficDestinationPanel");
  auto* peers = destination->findChild<BreakdownRow*>("breakdownRow");
  // The destination rows have their own colours and no disclosure, as no details are given for
  // them.
  EXPECT_EQ(peers->color(), QColor(86, 189, 228));
  EXPECT_FALSE(peers->hasDisclosure());
}

// A dataset's log export names the device models it does not know as it likes: such a name is
// shown as text, with what would reorder or break the row escaped.
TEST(DashboardViewTest, UnknownModelNamesFromTheLogsAreShownEscaped) {
  DashboardPage page;
  page.open();
  showState(page.model(), DataState::loaded, noError());
  page.model().setDeviceBreakdown({{"iPhone", "iPhone", 10, 100, 100.0, 2}});
  page.model().setDeviceDetails({{"iPhone",
                                  {{"<a href='https://example.invalid'>iPhone\xe2\x80\xae"
                                    "99,9</a>",
                                    60.0},
                                   {"line\xe2\x80\xa8"
                                    "break",
                                    40.0}}}});
  QApplication::processEvents();
  const auto rows = page.find<BreakdownPanel>("deviceTypesPanel")->findChildren<DetailRow*>();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->label(), "<a href='https://example.invalid'>iPhone\\u202E99,9</a>");
  EXPECT_EQ(rows[1]->label(), "line\\u2028break");
  for (const QLabel* label : rows[0]->findChildren<QLabel*>()) {
    // Plain text, so the markup is never rendered as a link.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
}

TEST(DashboardViewTest, FooterHasTheUpdateButtonOnlyOutsideDatasets) {
  // The default page is the dataset mode, whose footer has neither a separator nor an update
  // button.
  DashboardPage dataset;
  dataset.open();
  showState(dataset.model(), DataState::loaded, noError());
  EXPECT_TRUE(visible(dataset.find("footer")));
  EXPECT_EQ(dataset.find("footerSeparator"), nullptr);
  EXPECT_EQ(dataset.find("updateButton"), nullptr);

  DashboardPage main(DashboardPage::Mode::main);
  main.open();
  showState(main.model(), DataState::loaded, noError());
  auto* button = main.find<UpdateButton>("updateButton");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(main.text("footerSeparator"), "|");
  // While updating, the button is disabled and shows its spinner. It is enabled again once
  // updating ends.
  main.model().setIsUpdating(true);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(visible(button->findChild<QWidget*>("progressSpinner")));
  main.model().setIsUpdating(false);
  EXPECT_TRUE(button->isEnabled());
}

}  // namespace
}  // namespace tarnwell
