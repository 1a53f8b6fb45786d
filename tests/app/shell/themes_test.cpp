#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <iostream>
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
    const QRect rect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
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

// Every dark scheme the tests know and the desktop's tool ships; without the shipped ones the
// dark schemes users meet are not covered.
std::vector<testing::ColorScheme> darkSchemes() {
  std::vector<testing::ColorScheme> schemes = testing::darkColorSchemes();
  EXPECT_GE(schemes.size(), 3U) << "qt6ct's colour schemes are missing (scripts/install-deps)";
  return schemes;
}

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

// The settings window (every tab) and the main window's toolbar under a dark scheme set before
// they were made, as a desktop theme is.
TEST(ThemesTest, TextReadsOnADarkPalette) {
  for (const auto& [name, palette] : darkSchemes()) {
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
// measured in the pixels drawn under each dark scheme: set before the windows were made, as a
// desktop theme is, or changed while they are open, which repaints them.
TEST(ThemesTest, DashboardTextsReadOnDarkPalettes) {
  for (const auto& scheme : darkSchemes()) {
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
      QList<std::pair<QString, double>> ratios;
      auto measure = [&](const QString& what, double ratio) {
        ratios << std::pair(what, ratio);
        EXPECT_GE(ratio, 4.5) << what.toStdString();
      };
      for (const int pressure : {60, 95}) {
        model.setCachePressure(pressure);
        auto* badge = window.findChild<KpiPanel*>()
                          ->card(Kpi::cachePressure)
                          ->findChild<QLabel*>(QStringLiteral("warningText"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return badge->isVisible(); }, testing::kHangLimitMs))
            << "pressure " << model.cachePressure();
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
        measure(QStringLiteral("KPI title ") + title->text(), contrastOf(shot, *title));
        auto* icon = card->findChild<SymbolView*>();
        measure(QStringLiteral("KPI icon ") + icon->symbol(), contrastOf(shot, *icon));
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
      measure(QStringLiteral("footer separator"),
              contrastOf(shot, *window.findChild<QLabel*>(QStringLiteral("footerSeparator"))));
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
      measure(remove->text(), contrastOf(settings->grab().toImage(), *remove));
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
                           QRect(rect.left(), rect.top(), icon.width() + 10, rect.height())));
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
