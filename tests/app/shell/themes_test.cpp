#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

#include "dashboard/views/dashboard_footer.h"
#include "dashboard/views/kpi_panel.h"
#include "dashboard/views/traffic_chart.h"
#include "tests/app/support/app_fixture.h"
#include "tests/support/dark_palette.h"
#include "tests/support/hang_limit.h"
#include "tests/support/pointer.h"
#include "tests/support/screenshot.h"
#include "ui/design_colors.h"
#include "ui/system_symbols.h"

namespace tarnwell {
namespace {

using testing::AppFixture;

// The contrast of a text as drawn: its strongest pixel against the colour most of its
// rectangle has, read from the whole window's picture so boxes and bars behind it count.
double drawnContrast(const QImage& shot, const QRect& rect) {
  QHash<QRgb, int> counts;
  const QRect inside = rect.intersected(shot.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[shot.pixel(x, y) | 0xff000000];
  }
  QRgb background = 0;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) std::tie(background, most) = std::pair(it.key(), it.value());
  }
  double strongest = 1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    strongest =
        std::max(strongest, Design::Colors::contrastRatio(QColor(it.key()), QColor(background)));
  }
  return strongest;
}

// Every enabled text (labels and buttons with text) of `window` that shows reads at 4.5:1,
// texts in the warning colours too.
void expectTextsRead(QWidget& window, const QString& where) {
  const QImage shot = window.grab().toImage();
  int checked = 0;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&window) || !widget->isEnabled()) continue;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    if (text.trimmed().isEmpty()) continue;
    QRect rect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    // A button's text is read on its face, inside its edge.
    if (qobject_cast<QAbstractButton*>(widget)) rect.adjust(3, 3, -3, -3);
    EXPECT_GE(drawnContrast(shot, rect), 4.5)
        << where.toStdString() << ": \"" << text.toStdString() << "\" ("
        << widget->objectName().toStdString() << ")";
    ++checked;
  }
  EXPECT_GT(checked, 0) << where.toStdString();
}

void expectIconsRead(QToolBar& toolbar) {
  const QImage shot = toolbar.grab().toImage();
  for (auto* button : toolbar.findChildren<QAbstractButton*>()) {
    if (button->icon().isNull() || !button->isEnabled()) continue;
    const QRect rect(button->mapTo(&toolbar, QPoint(0, 0)), button->size());
    EXPECT_GE(drawnContrast(shot, rect), 4.5) << button->objectName().toStdString();
  }
}

// Every scheme the tests know: the design's own light palette (the application's default), a
// dark one and every scheme the desktop's tool ships; without the shipped ones the schemes
// users meet (dark, mid-grey, light grey fields) are not covered.
std::vector<testing::ColorScheme> everyScheme() {
  std::vector<testing::ColorScheme> schemes{{QStringLiteral("light"), QApplication::palette()},
                                            {QStringLiteral("dark"), testing::darkPalette()}};
  for (testing::ColorScheme& scheme : testing::shippedColorSchemes()) {
    schemes.push_back(std::move(scheme));
  }
  EXPECT_GE(schemes.size(), 5U) << "qt6ct's colour schemes are missing (scripts/install-deps)";
  return schemes;
}

// The schemes whose surfaces are not the design's own: there every text reads at 4.5:1.
std::vector<testing::ColorScheme> schemesOffTheDesign() {
  std::vector<testing::ColorScheme> schemes = everyScheme();
  schemes.erase(schemes.begin());
  return schemes;
}

// The worst ratio measured per element and scheme, printed as a table.
class WorstRatios {
 public:
  void add(const QString& scheme, const QString& element, double ratio) {
    if (!schemes_.contains(scheme)) schemes_ << scheme;
    if (!elements_.contains(element)) elements_ << element;
    const auto key = std::pair(element, scheme);
    ratios_[key] = ratios_.contains(key) ? std::min(ratios_[key], ratio) : ratio;
  }

  void print() const {
    std::cout << "| element |";
    for (const QString& scheme : schemes_) std::cout << ' ' << scheme.toStdString() << " |";
    std::cout << '\n';
    for (const QString& element : elements_) {
      std::cout << "| " << element.toStdString() << " |";
      for (const QString& scheme : schemes_) {
        const auto found = ratios_.find(std::pair(element, scheme));
        std::cout << ' '
                  << (found == ratios_.end() ? std::string("-")
                                             : QString::number(found->second, 'f', 2).toStdString())
                  << " |";
      }
      std::cout << '\n';
    }
  }

 private:
  QStringList schemes_;
  QStringList elements_;
  std::map<std::pair<QString, QString>, double> ratios_;
};

// Where the link `link` that follows `before` on the first line of a rich-text label is drawn.
QRect linkRect(const QLabel& label, const QString& before, const QString& link) {
  const QFontMetrics metrics(label.font());
  const QRect inside = label.contentsRect();
  return {inside.left() + metrics.horizontalAdvance(before), inside.top(),
          metrics.horizontalAdvance(link), metrics.height()};
}

// Opens the settings window and shows each of its tabs by a click on it; false when the window
// did not show.
bool forEachSettingsTab(AppFixture& fixture,
                        const std::function<void(SettingsWindow&, const QString&)>& visit) {
  fixture.app().showSettingsWindow();
  SettingsWindow* settings = fixture.app().settingsWindow();
  if (!QTest::qWaitForWindowExposed(settings, testing::kHangLimitMs)) return false;
  auto* tabs = settings->findChild<QTabWidget*>(QStringLiteral("settingsTabs"));
  for (int tab = 0; tab < tabs->count(); ++tab) {
    testing::clickAt(tabs->tabBar(), tabs->tabBar()->tabRect(tab).center());
    QTest::qWait(50);
    visit(*settings, tabs->tabText(tab));
  }
  return true;
}

// The settings window (every tab) and the main window's toolbar under every scheme off the
// design's surfaces, set before they were made, as a desktop theme is.
TEST(ThemesTest, TextReadsOffTheDesignsSurfaces) {
  for (const auto& [name, palette] : schemesOffTheDesign()) {
    SCOPED_TRACE(name.toStdString());
    const testing::ScopedPalette dark(palette);
    AppFixture fixture;
    ASSERT_TRUE(fixture.launchLoaded());
    auto* toolbar = fixture.app().mainWindow().findChild<QToolBar*>();
    ASSERT_NE(toolbar, nullptr);
    expectTextsRead(*toolbar, QStringLiteral("toolbar"));
    expectIconsRead(*toolbar);

    ASSERT_TRUE(forEachSettingsTab(fixture, [](SettingsWindow& settings, const QString& tab) {
      expectTextsRead(settings, tab);
    }));
  }
}

// The contrast of what `widget` draws inside `rect` (its own coordinates), read from the
// window's picture.
double contrastIn(const QImage& shot, const QWidget& widget, const QRect& rect) {
  const QWidget& window = *widget.window();
  return drawnContrast(shot, QRect(widget.mapTo(&window, rect.topLeft()), rect.size()));
}

double contrastOf(const QImage& shot, const QWidget& widget) {
  return contrastIn(shot, widget, widget.rect());
}

// The dashboard's secondary texts and symbols, its warning colours and the destructive button,
// measured in the pixels drawn under each scheme off the design's surfaces (dark, mid-grey,
// light grey fields): set before the windows were made, as a desktop theme is, or changed while
// they are open, which repaints them.
TEST(ThemesTest, DashboardTextsReadOffTheDesignsSurfaces) {
  WorstRatios worst;
  for (const auto& scheme : schemesOffTheDesign()) {
    for (const bool whileOpen : {false, true}) {
      const std::string where = scheme.name.toStdString() + (whileOpen ? " (changed)" : "");
      SCOPED_TRACE(where);
      std::optional<testing::ScopedPalette> dark;
      if (!whileOpen) dark.emplace(scheme.palette);
      AppFixture fixture;
      ASSERT_TRUE(fixture.launchLoaded());
      MainWindow& window = fixture.app().mainWindow();
      fixture.app().showSettingsWindow();
      SettingsWindow* settings = fixture.app().settingsWindow();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, testing::kHangLimitMs));
      // The exporter's rows, with the Endpoint link, show before any change of theme.
      auto* tabs = settings->findChild<QTabWidget*>(QStringLiteral("settingsTabs"));
      testing::clickAt(tabs->tabBar(), tabs->tabBar()->tabRect(2).center());
      auto* endpoint = settings->findChild<QLabel*>(QStringLiteral("prometheusEndpoint"));
      if (!endpoint->isVisibleTo(settings)) {
        testing::clickAt(settings->findChild<QCheckBox*>(QStringLiteral("prometheusSwitch")));
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return endpoint->isVisible(); }, testing::kHangLimitMs));
      testing::clickAt(tabs->tabBar(), tabs->tabBar()->tabRect(0).center());
      if (whileOpen) {
        // Qt tells windows of a new palette while its event loop runs, as in the application.
        const QObject watchdog;
        QTimer::singleShot(0, &watchdog, [&] {
          dark.emplace(scheme.palette);
          QTimer::singleShot(100, &watchdog, [] { QCoreApplication::exit(0); });
        });
        QTimer::singleShot(10000, &watchdog, [] { QCoreApplication::exit(2); });
        ASSERT_EQ(QApplication::exec(), 0);
      }
      DashboardViewModel& model = fixture.model();
      // A load still running would put back the stored figures.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isLoading(); }, testing::kHangLimitMs));
      model.setPressureEnabled(true);
      model.setPressureWarning(50);
      model.setPressureCritical(90);
      model.setThroughputEnabled(true);
      model.setThroughputWarning(1);
      model.setThroughputCritical(5);
      QList<std::pair<QString, double>> ratios;
      auto measure = [&](const QString& what, double ratio, const QString& element = QString(),
                         double least = 4.5) {
        ratios << std::pair(what, ratio);
        worst.add(scheme.name, element.isEmpty() ? what : element, ratio);
        EXPECT_GE(ratio, least) << what.toStdString();
      };
      // Each warning level of both cards: the texts in the warning colours on the cards.
      const struct {
        Kpi card;
        std::function<void(int)> raise;
        int level;
      } warnings[] = {
          {Kpi::cachePressure, [&](int level) { model.setCachePressure(level); }, 60},
          {Kpi::cachePressure, [&](int level) { model.setCachePressure(level); }, 95},
          {Kpi::peakThroughput, [&](int level) { model.setPeakThroughput(level); }, 3},
          {Kpi::peakThroughput, [&](int level) { model.setPeakThroughput(level); }, 6},
      };
      for (const auto& warning : warnings) {
        warning.raise(warning.level);
        auto* badge = window.findChild<KpiPanel*>()
                          ->card(warning.card)
                          ->findChild<QLabel*>(QStringLiteral("warningText"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return badge->isVisible(); }, testing::kHangLimitMs))
            << "level " << warning.level;
        QTest::qWait(20);
        const QImage shot = window.grab().toImage();
        measure(badge->text(), contrastOf(shot, *badge));
      }
      const QImage shot = window.grab().toImage();
      auto* page = window.findChild<QScrollArea*>(QStringLiteral("pageScrollArea"));
      EXPECT_EQ(shot.pixelColor(page->mapTo(&window, QPoint(4, 4))).rgb(),
                scheme.palette.color(QPalette::Base).rgb())
          << "the page's own background";
      for (KpiCard* card : window.findChild<KpiPanel*>()->cards()) {
        auto* title = card->findChild<QLabel*>(QStringLiteral("kpiTitle"));
        measure(QStringLiteral("KPI title ") + title->text(), contrastOf(shot, *title),
                QStringLiteral("KPI titles"));
        auto* icon = card->findChild<SymbolView*>();
        measure(QStringLiteral("KPI icon ") + icon->symbol(), contrastOf(shot, *icon),
                QStringLiteral("KPI icons"));
      }
      auto* chart = window.findChild<TrafficChart*>();
      const QRect plot = chart->plotRect().toAlignedRect();
      measure(QStringLiteral("value axis"),
              contrastIn(shot, *chart,
                         QRect(plot.right() + 2, plot.top() - 8, chart->width() - plot.right() - 2,
                               plot.height() + 8)));
      measure(QStringLiteral("date axis"),
              contrastIn(shot, *chart, QRect(plot.left(), plot.bottom() + 2, plot.width(), 20)));
      auto* update = window.findChild<QLabel*>(QStringLiteral("updateText"));
      measure(QStringLiteral("footer Update"), contrastOf(shot, *update));
      measure(QStringLiteral("footer Update arrow"),
              contrastOf(shot, *window.findChild<SymbolView*>(QStringLiteral("updateArrow"))));
      // The "|" is a rule a pixel thin: drawn in the text colour itself (a mid-grey page leaves
      // no room for more), it keeps the 3:1 of a mark; below that it reads as text does.
      const QColor text = scheme.palette.color(QPalette::WindowText);
      const bool atTextColour = Design::Colors::readableMarkShade(0.5, scheme.palette) == text;
      measure(QStringLiteral("footer separator"),
              contrastOf(shot, *window.findChild<QLabel*>(QStringLiteral("footerSeparator"))),
              QString(), atTextColour ? 3.0 : 4.5);
      for (const char* symbol : {"infoIcon", "chevron"}) {
        for (auto* view : window.findChildren<SymbolView*>(QString::fromLatin1(symbol))) {
          if (view->isVisible()) measure(QString::fromLatin1(symbol), contrastOf(shot, *view));
        }
      }
      auto* metadata = window.findChild<DashboardFooter*>()->findChild<QLabel*>();
      measure(QStringLiteral("footer line"), contrastOf(shot, *metadata));
      for (const char* row : {"rowLabel", "detailLabel"}) {
        if (auto* label = window.findChild<QLabel*>(QString::fromLatin1(row))) {
          measure(QString::fromLatin1(row), contrastOf(shot, *label));
        }
      }

      auto* remove = settings->findChild<QPushButton*>(QStringLiteral("deleteAllData"));
      ASSERT_TRUE(remove && remove->isVisible());
      measure(remove->text(), contrastIn(settings->grab().toImage(), *remove,
                                         remove->rect().adjusted(3, 3, -3, -3)));
      testing::clickAt(tabs->tabBar(), tabs->tabBar()->tabRect(1).center());
      auto* scale = settings->findChild<QLabel*>(QStringLiteral("pressureScaleLink"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return scale->isVisible(); }, testing::kHangLimitMs));
      measure(QStringLiteral("see online doc"),
              contrastIn(settings->grab().toImage(), *scale,
                         linkRect(*scale,
                                  QStringLiteral("Based on Apple’s tiered cache pressure "
                                                 "scale ("),
                                  QStringLiteral("see online doc"))));
      testing::clickAt(tabs->tabBar(), tabs->tabBar()->tabRect(2).center());
      ASSERT_TRUE(QTest::qWaitFor([&] { return endpoint->isVisible(); }, testing::kHangLimitMs));
      QTest::qWait(50);
      const QImage monitoring = settings->grab().toImage();
      const QString address = QStringLiteral("http://localhost:9210/metrics");
      ASSERT_TRUE(endpoint->text().contains(address)) << endpoint->text().toStdString();
      measure(QStringLiteral("Endpoint link"),
              contrastIn(monitoring, *endpoint,
                         linkRect(*endpoint, QStringLiteral("Endpoint: "), address)));
      measure(QStringLiteral("password eye"),
              contrastOf(monitoring,
                         *settings->findChild<QToolButton*>(QStringLiteral("revealPassword"))));
      for (int tab = 0; tab < tabs->count(); ++tab) {
        const QRect rect = tabs->tabBar()->tabRect(tab);
        const QSize icon = tabs->tabBar()->iconSize();
        // The icon sits at the tab's left, before its text.
        measure(QStringLiteral("tab icon ") + tabs->tabText(tab),
                contrastIn(monitoring, *tabs->tabBar(),
                           QRect(rect.left(), rect.top(), icon.width() + 10, rect.height())),
                QStringLiteral("tab icons"));
      }
      for (const auto& [what, ratio] : ratios) {
        std::cout << where << ": " << what.toStdString() << " " << ratio << ":1\n";
      }
      if (whileOpen) {
        EXPECT_FALSE(testing::saveScreenshot(
                         window, QStringLiteral("theme_main_window_") + scheme.name + "_changed")
                         .isEmpty());
        EXPECT_FALSE(
            testing::saveScreenshot(
                *settings, QStringLiteral("theme_settings_monitoring_") + scheme.name + "_changed")
                .isEmpty());
      }
    }
  }
  worst.print();
}

// The colour most of `points` have in `shot`.
QColor mostCommon(const QImage& shot, const QList<QPoint>& points) {
  QHash<QRgb, int> counts;
  for (const QPoint& point : points) {
    if (shot.rect().contains(point)) ++counts[shot.pixel(point) | 0xff000000];
  }
  QRgb common = 0;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) std::tie(common, most) = std::pair(it.key(), it.value());
  }
  return QColor(common);
}

// How far the strongest of `points` stands out from `surface`.
double strongest(const QImage& shot, const QList<QPoint>& points, const QColor& surface) {
  double ratio = 1;
  for (const QPoint& point : points) {
    if (!shot.rect().contains(point)) continue;
    ratio = std::max(ratio, Design::Colors::contrastRatio(shot.pixelColor(point), surface));
  }
  return ratio;
}

QList<QPoint> pointsOf(const QRect& rect) {
  QList<QPoint> points;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) points << QPoint(x, y);
  }
  return points;
}

// The pixels of the band `width` wide just inside `rect`, leaving out `corner` pixels at each
// end of every side (a rounded ring does not cover them).
QList<QPoint> bandOf(const QRect& rect, int width, int corner = 0) {
  QList<QPoint> points;
  for (const QPoint& point : pointsOf(rect)) {
    const bool nearSide = point.x() < rect.left() + width || point.x() > rect.right() - width ||
                          point.y() < rect.top() + width || point.y() > rect.bottom() - width;
    const bool nearCorner =
        (point.x() < rect.left() + corner || point.x() > rect.right() - corner) &&
        (point.y() < rect.top() + corner || point.y() > rect.bottom() - corner);
    if (nearSide && !nearCorner) points << point;
  }
  return points;
}

// The window's picture without the focus ring, so a focused control's own look is measured
// alone.
QImage grabWithoutRing(QWidget& window) {
  auto* ring = window.findChild<QWidget*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
  const bool shown = ring && ring->isVisible();
  if (shown) ring->hide();
  QImage shot = window.grab().toImage();
  if (shown) ring->show();
  return shot;
}

// The ring around the widget in focus against the surface it is drawn on: what is just inside
// it or just around it, whichever it stands out from more (a line of the window's frame may run
// along one side).
double ringContrast(QWidget& window) {
  auto* ring = window.findChild<QWidget*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
  if (!ring || !ring->isVisible()) return 0;
  const QImage shot = window.grab().toImage();
  const QRect rect = ring->geometry();
  const QColor drawn = mostCommon(shot, bandOf(rect, 2, 4));
  return std::max(Design::Colors::contrastRatio(
                      drawn, mostCommon(shot, bandOf(rect.adjusted(2, 2, -2, -2), 2, 4))),
                  Design::Colors::contrastRatio(
                      drawn, mostCommon(shot, bandOf(rect.adjusted(-2, -2, 2, 2), 2, 4))));
}

// The edge of a switch's box against the form around it, the ring hidden.
double boxContrast(QCheckBox& box) {
  QWidget& window = *box.window();
  const QImage shot = grabWithoutRing(window);
  QStyleOptionButton option;
  option.initFrom(&box);
  QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
  indicator.moveTopLeft(box.mapTo(&window, indicator.topLeft()));
  const QColor around = mostCommon(shot, bandOf(indicator.adjusted(-4, -4, 4, 4), 2));
  return strongest(shot, bandOf(indicator, 1), around);
}

// The parts of a slider against the form it sits on: the handle, the groove beyond it and the
// filled part before it (when they show).
QList<std::pair<QString, double>> sliderContrasts(QSlider& slider) {
  QWidget& window = *slider.window();
  const QImage shot = grabWithoutRing(window);
  QStyleOptionSlider option;
  option.initFrom(&slider);
  option.orientation = slider.orientation();
  option.minimum = slider.minimum();
  option.maximum = slider.maximum();
  option.sliderPosition = option.sliderValue = slider.value();
  option.subControls = QStyle::SC_All;
  QStyle* style = slider.style();
  const QPoint at = slider.mapTo(&window, QPoint(0, 0));
  const QRect handle =
      style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider)
          .translated(at);
  const QRect groove =
      style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &slider)
          .translated(at);
  const QColor surface = mostCommon(shot, pointsOf(QRect(at, slider.size())));
  QList<std::pair<QString, double>> parts{
      {QStringLiteral("slider handle"), strongest(shot, pointsOf(handle), surface)}};
  const QRect filled(groove.left(), groove.top(), handle.left() - 1 - groove.left(),
                     groove.height());
  if (filled.width() > 4) {
    parts.emplace_back(QStringLiteral("slider filled part"),
                       strongest(shot, pointsOf(filled), surface));
  }
  const QRect rest(handle.right() + 2, groove.top(), groove.right() - handle.right() - 1,
                   groove.height());
  if (rest.width() > 4) {
    parts.emplace_back(QStringLiteral("slider groove"), strongest(shot, pointsOf(rest), surface));
  }
  return parts;
}

// Walks `window` by Tab from where its focus is until the focus comes back, calling `visit`
// on each widget reached.
void walkByTab(QWidget& window, const std::function<void(QWidget&)>& visit) {
  QList<QWidget*> reached;
  for (int step = 0; step < 80; ++step) {
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused && focused->window() == &window ? focused : &window, Qt::Key_Tab);
    QTest::qWait(20);
    focused = QApplication::focusWidget();
    if (!focused || reached.contains(focused)) break;
    reached << focused;
    visit(*focused);
  }
  EXPECT_GT(reached.size(), 2) << window.objectName().toStdString();
}

// Under every scheme, the design's own included, the ring around the control Tab reached
// stands out at 3:1 from what it is drawn on, on the dashboard and in every settings tab, and a
// switch that is off keeps its box when it takes the focus. Off the design's surfaces the
// switches and the Warnings tab's sliders (the groove, the handle and a filled part as long
// as the whole groove) stand out at 3:1 too.
TEST(ThemesTest, ControlsAndTheFocusStandOutInEveryScheme) {
  WorstRatios worst;
  for (const auto& scheme : everyScheme()) {
    SCOPED_TRACE(scheme.name.toStdString());
    const bool design = scheme.name == QLatin1String("light");
    const testing::ScopedPalette palette(scheme.palette);
    AppFixture fixture;
    ASSERT_TRUE(fixture.launchLoaded());
    auto record = [&](const QString& element, double ratio, const QWidget& where) {
      worst.add(scheme.name, element, ratio);
      EXPECT_GE(ratio, 3.0) << element.toStdString() << " at " << where.objectName().toStdString()
                            << " (" << where.metaObject()->className() << ")";
    };
    MainWindow& window = fixture.app().mainWindow();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, testing::kHangLimitMs));
    walkByTab(window, [&](QWidget& focused) {
      record(QStringLiteral("focus ring, dashboard"), ringContrast(window), focused);
      if (focused.objectName() == QLatin1String("pageScrollArea")) {
        EXPECT_FALSE(
            testing::saveScreenshot(window, QStringLiteral("theme_focus_page_") + scheme.name)
                .isEmpty());
      }
    });

    fixture.app().showSettingsWindow();
    SettingsWindow* settings = fixture.app().settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, testing::kHangLimitMs));
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings, testing::kHangLimitMs));
    auto* tabs = settings->findChild<QTabWidget*>(QStringLiteral("settingsTabs"));
    for (int tab = 0; tab < tabs->count(); ++tab) {
      testing::clickAt(tabs->tabBar(), tabs->tabBar()->tabRect(tab).center());
      QTest::qWait(50);
      QWidget* page = tabs->currentWidget();
      if (!design) {
        for (auto* box : page->findChildren<QCheckBox*>()) {
          if (box->isVisible()) record(QStringLiteral("switch box"), boxContrast(*box), *box);
        }
      }
      // The Critical levels at the top of their scales: the filled part is the whole groove.
      for (auto* slider : page->findChildren<QSlider*>()) {
        if (slider->objectName().contains(QLatin1String("Critical"))) {
          slider->setValue(slider->maximum());
        }
      }
      QTest::qWait(20);
      for (auto* slider : page->findChildren<QSlider*>()) {
        for (const auto& [part, ratio] : sliderContrasts(*slider)) {
          if (design) {
            worst.add(scheme.name, part, ratio);
          } else {
            record(part, ratio, *slider);
          }
        }
      }
      // The warnings' switches off, as a user finds them after turning a warning off.
      for (auto* box : page->findChildren<QCheckBox*>()) {
        if (box->isVisible() && box->isChecked() &&
            box->objectName().contains(
                QRegularExpression(QStringLiteral("^(pressure|throughput)")))) {
          testing::clickAt(box);
        }
      }
      QTest::qWait(20);
      walkByTab(*settings, [&](QWidget& focused) {
        record(QStringLiteral("focus ring, settings"), ringContrast(*settings), focused);
        auto* box = qobject_cast<QCheckBox*>(&focused);
        if (box && !box->isChecked()) {
          record(QStringLiteral("switch box off, focused"), boxContrast(*box), *box);
        }
      });
      EXPECT_FALSE(testing::saveScreenshot(*settings, QStringLiteral("theme_focus_") +
                                                          tabs->tabText(tab).toLower() + "_" +
                                                          scheme.name)
                       .isEmpty());
    }
    settings->close();
  }
  worst.print();
}

// Every window once in the light palette and once in a dark one, for a look.
TEST(ThemesTest, EveryWindowInLightAndDark) {
  const struct {
    const char* suffix;
    QPalette palette;
  } themes[] = {{"light", QApplication::palette()}, {"dark", testing::darkPalette()}};
  for (const auto& theme : themes) {
    SCOPED_TRACE(theme.suffix);
    const testing::ScopedPalette scheme(theme.palette);
    AppFixture fixture;
    ASSERT_TRUE(fixture.launchLoaded());
    auto save = [&](QWidget& window, const QString& name) {
      EXPECT_FALSE(testing::saveScreenshot(window, name + "_" + theme.suffix).isEmpty());
    };
    save(fixture.app().mainWindow(), QStringLiteral("theme_main_window"));
    ASSERT_TRUE(forEachSettingsTab(fixture, [&](SettingsWindow& settings, const QString& tab) {
      save(settings, QStringLiteral("theme_settings_") + tab.toLower());
    }));
    fixture.delegate().showAboutPanel();
    ASSERT_TRUE(
        QTest::qWaitForWindowExposed(fixture.delegate().aboutWindow(), testing::kHangLimitMs));
    save(*fixture.delegate().aboutWindow(), QStringLiteral("theme_about_window"));
  }
}

}  // namespace
}  // namespace tarnwell
