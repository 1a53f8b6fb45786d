/*
 * Drives the dashboard's chart, bar, header, row, button and font code in two ways: through pure
 * helper functions, and through real widgets fed synthetic Qt events. Bucket data comes from
 * buckets(), which is built on utc(). Tests that read clock-dependent labels first pin the process
 * time zone with ScopedTimeZone. Hover-delay checks go through runUntilTimer, so they assert an
 * order of timer events rather than elapsed time. The pointer helpers move a pointer across
 * windows that are shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "dashboard/views/breakdown_row.h"
#include "dashboard/views/horizontal_stacked_bar.h"
#include "dashboard/views/section_header_with_info.h"
#include "dashboard/views/traffic_chart.h"
#include "dashboard/views/update_button.h"
#include "tests/support/hang_limit.h"
#include "tests/support/pointer.h"
#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/info_popover.h"

namespace tarnwell {
namespace {

using Period = DashboardViewModel::Period;

// Expected widths fit 600 divided by the bucket count, held between 4 and 20. For example, 24
// buckets give 25, capped to 20, and 1 bucket gives 600, also capped. 31 buckets give about 19.35.
// 200 buckets give 3, raised to 4. A count of 0 is expected to give 8.
TEST(TrafficChartTest, BarWidthStaysBetweenFourAndTwenty) {
  EXPECT_DOUBLE_EQ(trafficBarWidth(24), 20);
  EXPECT_DOUBLE_EQ(trafficBarWidth(28), 20);
  EXPECT_DOUBLE_EQ(trafficBarWidth(31), 600.0 / 31);
  EXPECT_DOUBLE_EQ(trafficBarWidth(200), 4);
  EXPECT_DOUBLE_EQ(trafficBarWidth(1), 20);
  EXPECT_DOUBLE_EQ(trafficBarWidth(0), 8);
}

// Labels start at bucket 0 and step by 4 for day and week, or by 7 for month, stopping below the
// count. So 28 month buckets give 0, 7, 14 and 21, because 28 is not a valid index.
TEST(TrafficChartTest, AxisLabelsEveryFourthOrSeventhBucket) {
  EXPECT_EQ(trafficXAxisIndices(24, Period::day), (QList<int>{0, 4, 8, 12, 16, 20}));
  EXPECT_EQ(trafficXAxisIndices(28, Period::week), (QList<int>{0, 4, 8, 12, 16, 20, 24}));
  EXPECT_EQ(trafficXAxisIndices(31, Period::month), (QList<int>{0, 7, 14, 21, 28}));
  EXPECT_EQ(trafficXAxisIndices(28, Period::month), (QList<int>{0, 7, 14, 21}));
  EXPECT_TRUE(trafficXAxisIndices(0, Period::day).isEmpty());
}

// Sets the process time zone for one test and restores it.
class ScopedTimeZone {
 public:
  // Saves any existing TZ before overwriting it. Calling tzset makes the C library re-read the
  // variable, so local-time conversions see the new zone at once.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // An empty saved value is restored by unsetting TZ, so a zone that was unset before the test is
  // unset again after it.
  ~ScopedTimeZone() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

// Builds an Instant from the milliseconds since the Unix epoch of a whole UTC hour. Expected local
// labels then depend only on the zone the test sets.
Instant utc(int year, int month, int day, int hour) {
  const QDateTime date(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc());
  return Instant(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

// With that offset, UTC midnight labels as 02:00 on a day chart. Tooltip titles span one bucket:
// 16:00 UTC on a week chart reads 18 to 00, a six-hour bucket. 22:00 UTC on Mar 4 moves to Mar 5
// locally.
TEST(TrafficChartTest, LabelsAndTooltipTitlesUseLocalTime) {
  ScopedTimeZone zone("Etc/GMT-2");  // two hours ahead of UTC
  TrafficDataPoint point{utc(2025, 3, 5, 12), 0, 0, 0, 0};
  EXPECT_EQ(trafficXAxisLabel(utc(2025, 3, 5, 0), Period::day), "02:00");
  EXPECT_EQ(trafficXAxisLabel(utc(2025, 3, 5, 0), Period::week), "Mar 5");
  EXPECT_EQ(trafficTooltipTitle(point, Period::day), QString::fromUtf8("Mar 5 14\u201315"));
  point.date = utc(2025, 3, 5, 16);
  EXPECT_EQ(trafficTooltipTitle(point, Period::week), QString::fromUtf8("Mar 5 18\u201300"));
  point.date = utc(2025, 3, 4, 22);
  EXPECT_EQ(trafficTooltipTitle(point, Period::day), QString::fromUtf8("Mar 5 00\u201301"));
  EXPECT_EQ(trafficTooltipTitle(point, Period::month), "Mar 5");
}

// Makes count hourly points starting at 00:00 UTC on 1 March 2025. Each point puts half the bytes
// in each of its first two byte fields, zero in the third and the whole amount in the last.
QList<TrafficDataPoint> buckets(int count, int64_t bytesPerBucket) {
  QList<TrafficDataPoint> points;
  for (int i = 0; i < count; ++i) {
    points << TrafficDataPoint{utc(2025, 3, 1, 0) + std::chrono::hours(i), bytesPerBucket / 2,
                               bytesPerBucket / 2, 0, bytesPerBucket};
  }
  return points;
}

TEST(TrafficChartTest, HoverShowsTooltipOnlyForBucketsWithTraffic) {
  ScopedTimeZone zone("UTC");
  TrafficChart chart;
  chart.resize(1000, chart.height());
  chart.show();
  QList<TrafficDataPoint> points = buckets(24, 3LL << 30);
  // Bucket 5 is emptied entirely. Bucket 6 keeps only its last two byte fields, which still counts
  // as traffic and shows a cached figure of 0.0 GB.
  points[5] = TrafficDataPoint{points[5].date, 0, 0, 0, 0};
  points[6] = TrafficDataPoint{points[6].date, 0, 0, 1LL << 29, 1LL << 29};
  chart.setData(points, Period::day);

  // With 3 GiB per bucket, the tooltip shows the local hour range, the whole amount as served, and
  // half of it (1.5 GB) as cached.
  chart.setSelectedIndex(3);
  EXPECT_EQ(chart.tooltipTexts(), (QStringList{QString::fromUtf8("Mar 1 03\u201304"),
                                               "Served: 3.0 GB", "Cached: 1.5 GB"}));
  chart.setSelectedIndex(5);
  EXPECT_TRUE(chart.tooltipTexts().isEmpty()) << "a bucket without traffic gets no tooltip";
  chart.setSelectedIndex(6);
  EXPECT_EQ(chart.tooltipTexts().value(2), "Cached: 0.0 GB");
  // An index below zero, or at or past the point count, selects nothing displayable, so no tooltip
  // text is produced.
  for (int outside : {-1, 24, 99}) {
    chart.setSelectedIndex(outside);
    EXPECT_TRUE(chart.tooltipTexts().isEmpty()) << outside;
  }

  // The pointer over a bar selects it; leaving clears the selection.
  QTest::mouseMove(&chart, QPoint(qRound(chart.barCentreX(10)), 150));
  EXPECT_EQ(chart.selectedIndex(), 10);
  // A bare QEvent::Leave, with no pointer position, is enough to clear the selection.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&chart, &leave);
  EXPECT_FALSE(chart.selectedIndex().has_value());
}

// The selection survives setData when the index is still in range of the new points. The tooltip
// then reads the new bucket, so 2 GiB per bucket shows as 2.0 GB.
TEST(TrafficChartTest, ReloadKeepsTheHoveredIndex) {
  TrafficChart chart;
  chart.setData(buckets(24, 1LL << 30), Period::day);
  chart.setSelectedIndex(7);
  chart.setData(buckets(28, 2LL << 30), Period::week);
  EXPECT_EQ(chart.selectedIndex(), 7);
  EXPECT_EQ(chart.tooltipTexts().value(1), "Served: 2.0 GB");
}

TEST(HorizontalStackedBarTest, SegmentWidthsAreSharesOfTheTotal) {
  using Segment = HorizontalStackedBar::Segment;
  const QList<Segment> parts = {{Qt::red, "A", 30}, {Qt::green, "B", 10}, {Qt::blue, "C", -5}};
  // Each width is the value's share of 35 (the sum of all three values) times 350. So A gets 300
  // and B gets 100, and the negative C is drawn at 0. B therefore centres at 300 + 50 = 350.
  EXPECT_EQ(HorizontalStackedBar::segmentWidths(parts, 350), (QList<qreal>{300, 100, 0}));
  // All-zero values give all-zero widths.
  EXPECT_EQ(HorizontalStackedBar::segmentWidths({{Qt::red, "A", 0}, {Qt::red, "B", 0}}, 300),
            (QList<qreal>{0, 0}));
  // A lone segment fills the whole bar whatever its value.
  EXPECT_EQ(HorizontalStackedBar::segmentWidths({{Qt::red, "A", 0.5}}, 300), (QList<qreal>{300}));
  EXPECT_DOUBLE_EQ(HorizontalStackedBar::tooltipCentreX(parts, 1, 350), 350 * 35.0 / 35);
  EXPECT_DOUBLE_EQ(HorizontalStackedBar::tooltipCentreX({{Qt::red, "A", 0}}, 0, 300), 0);
  EXPECT_EQ(HorizontalStackedBar::tooltipText({Qt::red, "OS Updates", 42.5}), "OS Updates: 42.5%");
  // Percent text has one decimal, so 0.05 rounds up to 0.1.
  EXPECT_EQ(HorizontalStackedBar::tooltipText({Qt::red, "Tiny", 0.05}), "Tiny: 0.1%");
}

TEST(HorizontalStackedBarTest, HoverFollowsThePointer) {
  QWidget window;
  window.resize(400, 100);
  auto* bar = new HorizontalStackedBar(&window);
  bar->setGeometry(50, 50, 300, 12);
  bar->setSegments({{Qt::red, "A", 50}, {Qt::blue, "B", 50}});
  window.show();
  // The point is in the bar's own coordinates. The 300-pixel bar splits into two 150-pixel halves,
  // so x = 200 falls in segment 1.
  QTest::mouseMove(bar, QPoint(200, 6));
  EXPECT_EQ(bar->hoveredIndex(), 1);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(bar, &leave);
  EXPECT_FALSE(bar->hoveredIndex().has_value());
}

// Starts a precise single-shot timer of `ms`, calls `afterStart`, and runs the event loop until
// the timer fires, calling `whenFired` then. Qt fires due timers in the order of their
// deadlines, however late a busy machine lets the loop run, so this shows an order of events
// instead of a length of time.
void runUntilTimer(
    int ms, const std::function<void()>& whenFired,
    const std::function<void()>& afterStart = [] {}) {
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  // The loop is the connection's context. Quitting from the handler makes exec() return right
  // after whenFired runs, so the caller resumes in timer order.
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    whenFired();
    loop.quit();
  });
  timer.start(ms);
  // afterStart runs after this timer is armed. Any timer it starts with the same or a longer delay
  // therefore has a later deadline.
  afterStart();
  loop.exec();
}

TEST(SectionHeaderWithInfoTest, PopoverAfterOneSecondOrOnClick) {
  constexpr int kHoverDelayMs = 1000;
  QWidget window;
  auto* header = new SectionHeaderWithInfo("Device Types", "Some explanation", &window);
  window.show();
  QWidget* icon = header->infoIcon();
  QEvent enter(QEvent::Enter);
  QEvent leave(QEvent::Leave);

  // A timer started just before the pointer comes fires before the hover delay ends; the
  // pointer leaves then. One started just after it leaves fires after the delay would have.
  bool shownHalfway = true;
  runUntilTimer(
      kHoverDelayMs / 2,
      [&] {
        shownHalfway = header->showPopover();
        QApplication::sendEvent(icon, &leave);
      },
      [&] { QApplication::sendEvent(icon, &enter); });
  EXPECT_FALSE(shownHalfway);
  bool shownAfterTheDelay = true;
  runUntilTimer(kHoverDelayMs, [&] { shownAfterTheDelay = header->showPopover(); });
  EXPECT_FALSE(shownAfterTheDelay) << "a short hover never shows the popover";

  QApplication::sendEvent(icon, &enter);
  // Waits out the real hover delay, with kHangLimitMs only as an upper bound, so a slow machine
  // makes the test longer rather than failing it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return header->showPopover(); }, testing::kHangLimitMs));
  // The popover is found by object name among the window's descendants, so this lookup depends on
  // it being parented under the window.
  auto* popover = window.findChild<InfoPopover*>("infoPopover");
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(popover->isVisible());
  EXPECT_EQ(popover->text(), "Some explanation");
  EXPECT_LE(popover->sizeHint().width(), 260 + 30);
  QApplication::sendEvent(icon, &leave);
  // A leave closes an open popover at once, without any delay.
  EXPECT_FALSE(header->showPopover());
  EXPECT_FALSE(popover->isVisible());

  // Clicks toggle the popover without waiting for the hover delay.
  QTest::mouseClick(icon, Qt::LeftButton);
  EXPECT_TRUE(header->showPopover());
  QTest::mouseClick(icon, Qt::LeftButton);
  EXPECT_FALSE(header->showPopover());
}

// Resting on or clicking any part of the icon keeps the popover open, although it is drawn
// over the icon's trailing edge.
TEST(SectionHeaderWithInfoTest, PopoverStaysOpenUnderThePointerAcrossTheIcon) {
  QWidget window;
  window.resize(300, 60);
  auto* header = new SectionHeaderWithInfo("Device Types", "Some explanation", &window);
  header->move(10, 10);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testing::kHangLimitMs));
  QWidget* icon = header->infoIcon();
  QWidget* elsewhere = header;
  // The pointer comes into the window away from the icon first, as a real one does.
  testing::hoverAt(elsewhere, QPoint(1, 1), 50);
  // Checks the icon's centre and a point two pixels in from its right edge.
  for (const int x : {icon->width() / 2, icon->width() - 2}) {
    SCOPED_TRACE(x);
    const QPoint point(x, icon->height() / 2);
    testing::hoverAt(icon, point);
    EXPECT_TRUE(QTest::qWaitFor([&] { return header->showPopover(); }, testing::kHangLimitMs))
        << "opens after resting on the icon";
    // Moving one pixel inward keeps the pointer on the icon and delivers a fresh move event while
    // it rests there.
    testing::hoverAt(icon, point + QPoint(x > 2 ? -1 : 1, 0), 300);
    EXPECT_TRUE(header->showPopover()) << "stays open while the pointer rests there";
    testing::hoverAt(elsewhere, QPoint(1, 1), 50);
    EXPECT_FALSE(header->showPopover());

    testing::clickAt(icon, point);
    // Waits so that any hover-driven close following the click would already have happened before
    // the check.
    QTest::qWait(200);
    EXPECT_TRUE(header->showPopover()) << "a click opens it";
    testing::clickAt(icon, point);
    EXPECT_FALSE(header->showPopover()) << "a second click closes it";
    testing::hoverAt(elsewhere, QPoint(1, 1), 50);
  }
}

TEST(BreakdownRowTest, DisclosureRowsToggleAndTurnTheirChevron) {
  // The fourth argument true makes this a disclosure row, which emits clicked and owns a chevron.
  // The plain row below passes false and has neither.
  BreakdownRow row(Qt::red, "iPhone", "40.0%", true, false);
  row.resize(300, 44);
  row.show();
  QSignalSpy clicks(&row, &BreakdownRow::clicked);
  QTest::mouseClick(row.findChild<QLabel*>("rowLabel"), Qt::LeftButton);
  QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(290, 22));
  EXPECT_EQ(clicks.count(), 2) << "the whole row is the click target";
  EXPECT_DOUBLE_EQ(row.chevronRotation(), 0);
  // The chevron turns by animation, so the test polls until it reaches 90 degrees, and later until
  // it returns to 0.
  row.setExpanded(true);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return row.chevronRotation() == 90.0; }, testing::kHangLimitMs));
  row.setExpanded(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return row.chevronRotation() == 0.0; }, testing::kHangLimitMs));

  BreakdownRow plain(Qt::red, "Mac", "10.0%", false, false);
  plain.show();
  QSignalSpy plainClicks(&plain, &BreakdownRow::clicked);
  QTest::mouseClick(&plain, Qt::LeftButton);
  EXPECT_EQ(plainClicks.count(), 0);
  EXPECT_EQ(plain.findChild<QWidget*>("chevron"), nullptr);
}

TEST(UpdateButtonTest, UnderlinedOnHoverUnlessUpdating) {
  UpdateButton button;
  QEvent leave(QEvent::Leave);
  // A QEnterEvent is built by hand so the button receives a real enter event; its local, scene and
  // global points are all (1, 1).
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(&button, &enter);
  EXPECT_TRUE(button.isTextUnderlined());
  QApplication::sendEvent(&button, &leave);
  EXPECT_FALSE(button.isTextUnderlined());

  // Updating disables the button, so hovering no longer underlines it, and swaps the arrow for the
  // progress spinner. Turning updating off re-enables the button and hides the spinner again.
  button.setUpdating(true);
  QApplication::sendEvent(&button, &enter);
  EXPECT_FALSE(button.isEnabled());
  EXPECT_FALSE(button.isTextUnderlined());
  EXPECT_FALSE(button.findChild<QWidget*>("progressSpinner")->isHidden());
  EXPECT_TRUE(button.findChild<QWidget*>("updateArrow")->isHidden());
  button.setUpdating(false);
  EXPECT_TRUE(button.isEnabled());
  EXPECT_TRUE(button.findChild<QWidget*>("progressSpinner")->isHidden());
}

// A theme that hands out a proportional face for fixed-width text still gets a fixed one.
TEST(DesignFontsTest, FixedWidthTextStaysFixedWidth) {
  // Equal advances for four narrow and four wide letters mark a fixed-width face; a proportional
  // face gives different widths.
  auto monospaced = [](const QFont& font) {
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(QStringLiteral("iiii")) ==
           metrics.horizontalAdvance(QStringLiteral("WWWW"));
  };
  QFont proportional(QStringLiteral("DejaVu Sans"));
  proportional.setPixelSize(11);
  // Guards the premise: unless the requested face really measures as proportional, the loop below
  // would prove nothing.
  ASSERT_FALSE(monospaced(proportional));
  // Covers both the overload given a proportional base font and the default overload.
  for (const QFont& font : {Design::fixedFont(proportional), Design::fixedFont()}) {
    EXPECT_TRUE(monospaced(font)) << QFontInfo(font).family().toStdString();
  }
  // The base font's 11-pixel size carries over to the fixed face.
  EXPECT_EQ(Design::fixedFont(proportional).pixelSize(), 11);
}

}  // namespace
}  // namespace tarnwell
