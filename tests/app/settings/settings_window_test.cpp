/*
 * Drives the settings window with the pointer and keyboard over a SettingsWorld, then checks what
 * the widgets show and what lands in the config table, the keyring item, the updater and the fake
 * systemctl. The fixture builds the window on first use, so a test can set config keys or world
 * fields before it exists; showTab then shows it, waits until it is exposed and switches tab.
 * Widgets are looked up by object name, so these tests depend on those names. The helpers at the
 * top drag a slider one step per point and bulk-fill the logs table for the deletion tests.
 */
#include "app/settings/settings_window.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "tests/app/settings/settings_world.h"
#include "tests/support/gui_thread_watch.h"
#include "tests/support/hang_limit.h"
#include "tests/support/pointer.h"
#include "tests/support/screenshot.h"
#include "ui/design_colors.h"

namespace tarnwell::testing {
namespace {

// Drags a slider's handle to the step `step`, one step at a time as a hand would.
void dragSlider(QSlider* slider, int step) {
  // Mirrors the slider's state in a style option so the style returns the same handle and groove
  // rectangles it paints with.
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->value();
  option.sliderValue = slider->value();
  const QRect handle =
      slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  const QRect groove =
      slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
  // Maps a slider value to the x of the handle's centre: the style spreads values over the groove
  // width minus one handle width, then the groove origin and half a handle are added. With range
  // 0..5, groove at x 0 and 110 wide and a 10-wide handle, value 3 gives 0 + 5 + 60 = 65.
  const auto xOf = [&](int value) {
    return groove.x() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value,
                                           groove.width() - handle.width());
  };
  // The press starts on the handle's own centre so the drag grabs the handle rather than the
  // groove.
  std::vector<QPoint> path{handle.center()};
  const int direction = step > slider->value() ? 1 : -1;
  // Adds one point per value on the way, e.g. from 2 to 5 points at 3, 4 and 5; when `step` equals
  // the current value the path holds only the press point.
  for (int value = slider->value(); value != step; value += direction) {
    path.emplace_back(xOf(value + direction), handle.center().y());
  }
  dragThrough(slider, path);
}

// Fills logs.db with `rows` log entries, as months of imports would.
void addLogRows(DatabaseManager& db, int rows) {
  // One statement inside the logs pool's write call, so a million rows go in without a round trip
  // per row.
  db.logsPool().write([rows](SQLite::Database& database) {
    // The recursive CTE counts 1..rows and inserts one row per number; the modulo terms cycle URLs
    // over 1000, addresses over 250 and models over 20.
    SQLite::Statement insert(
        database,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO log_entries (timestamp, request_id, event_type, url, client_ip, "
        "bytes_transferred, device_model, client_type, raw_message) "
        "SELECT 794138400 + i, 'request-' || i, 'transfer', 'https://cache.local/a/' || "
        "(i % 1000), '10.0.0.' || (i % 250), i * 10, 'iPhone' || (i % 20), 'iOS', "
        "'Served bytes of asset ' || i || ' to a client' FROM n");
    // Binds the CTE's upper bound: rows 3 yields i = 1, 2, 3. The anchor SELECT 1 is
    // unconditional, so a bound below 1 still inserts one row.
    insert.bind(1, rows);
    insert.exec();
  });
}

// Counts the rows through the read pool, so the deletion tests can tell whether rows were removed
// or kept.
int64_t logRowCount(DatabaseManager& db) {
  return db.logsPool().read([](SQLite::Database& database) {
    return database.execAndGet("SELECT COUNT(*) FROM log_entries").getInt64();
  });
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  // Built lazily from the world's dashboard, updater and services; services() reads
  // programDirectory and copiedResetDelay, so a test sets those before its first call here.
  SettingsWindow& window() {
    if (!window_) {
      window_ =
          std::make_unique<SettingsWindow>(world_.dashboard(), world_.updater(), world_.services());
    }
    return *window_;
  }

  void showTab(int index) {
    window().show();
    // EXPECT rather than ASSERT: a window that is never exposed is recorded and the test still
    // runs.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window(), testing::kHangLimitMs));
    window().tabs()->setCurrentIndex(index);
    // Gives the tab switch time to settle before any pointer input lands on it.
    QTest::qWait(kPointerPause);
  }

  template <class T>
  T* find(const char* name) {
    T* widget = window().findChild<T*>(QString::fromLatin1(name));
    // A missing widget is reported with its object name, and the null pointer is returned to the
    // caller.
    EXPECT_TRUE(widget) << name;
    return widget;
  }

  // Lets the layout settle through the nested layouts first.
  void shot(const QString& name) {
    QTest::qWait(100);
    // An empty path means no screenshot was saved.
    EXPECT_FALSE(saveScreenshot(window(), name).isEmpty()) << name.toStdString();
  }

  // Delete All Data… and its confirmation, with the pointer.
  void confirmDeletion() {
    clickAt(find<QPushButton>("deleteAllData"));
    QMessageBox* alert = nullptr;
    // The confirmation box shows after the click has been handled, so it is polled for by object
    // name until it is visible.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          alert = window().findChild<QMessageBox*>("deleteConfirmation");
          return alert && alert->isVisible();
        },
        testing::kHangLimitMs));
    clickAt(alert->findChild<QPushButton*>("confirmDelete"));
  }

  // Declared before window_, so the window is destroyed first while the dashboard and updater it
  // refers to still exist.
  SettingsWorld world_;
  std::unique_ptr<SettingsWindow> window_;
};

TEST_F(SettingsWindowTest, FrameTabsAndReloadOnEveryAppearance) {
  showTab(0);
  EXPECT_EQ(window().windowTitle(), "Halvane Settings");
  EXPECT_EQ(window().tabs()->width(), SettingsWindow::kWidth);
  ASSERT_EQ(window().tabs()->count(), 3);
  EXPECT_EQ(window().tabs()->tabText(0), "General");
  EXPECT_EQ(window().tabs()->tabText(1), "Warnings");
  EXPECT_EQ(window().tabs()->tabText(2), "Monitoring");
  for (int index = 0; index < 3; ++index) EXPECT_FALSE(window().tabs()->tabIcon(index).isNull());

  auto* schedule = find<QComboBox>("importSchedule");
  QStringList labels;
  for (int index = 0; index < schedule->count(); ++index) labels << schedule->itemText(index);
  EXPECT_EQ(labels, QStringList({"5 min", "10 min", "15 min", "30 min", "1 hour"}));
  EXPECT_EQ(schedule->currentText(), "1 hour");

  // Hiding first makes the next show a new appearance, which is when the window rereads the
  // config.
  window().hide();
  // The interval is stored as minutes in text: "10" must come back as the "10 min" entry.
  world_.setConfig("importInterval", "10");
  world_.setConfig("pressureEnabled", "false");
  showTab(0);
  EXPECT_EQ(schedule->currentText(), "10 min");
  EXPECT_FALSE(find<QCheckBox>("pressureSwitch")->isChecked());
}

TEST_F(SettingsWindowTest, GeneralTabWritesTheScheduleAndTheUpdateSetting) {
  showTab(0);
  auto* schedule = find<QComboBox>("importSchedule");
  clickAt(schedule);
  QAbstractItemView* list = schedule->view();
  // The popup list opens only after the click is processed, so the row is clicked once the list is
  // visible.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, testing::kHangLimitMs));
  // Row 2 in the order checked above is "15 min", whose config value is "15".
  clickAt(list->viewport(), list->visualRect(schedule->model()->index(2, 0)).center());
  EXPECT_EQ(schedule->currentText(), "15 min");
  EXPECT_EQ(world_.config("importInterval"), "15");

  auto* updates = find<QCheckBox>("automaticUpdatesSwitch");
  // Compared with the updater's own starting value, since its settings file decides whether checks
  // start on or off.
  const bool before = world_.updater().automaticallyChecksForUpdates();
  EXPECT_EQ(updates->isChecked(), before);
  clickAt(updates);
  EXPECT_EQ(world_.updater().automaticallyChecksForUpdates(), !before);
  shot("settings-general");
}

TEST_F(SettingsWindowTest, HelperRowEnableFailingThenSucceedingAndActivationRereads) {
  showTab(0);
  auto* button = find<QPushButton>("helperButton");
  auto* status = find<QLabel>("helperStatusText");
  EXPECT_EQ(status->text(), "Not Running");
  EXPECT_EQ(button->text(), "Enable");
  shot("settings-general-helper-not-running");

  // Makes the fake systemctl print this text to stderr and exit 1 for "enable"; the label shows it
  // after the "Could not enable helper: " prefix.
  world_.failSystemctl("enable", "Unit veltrane.tarnwell.drovan.timer is masked.");
  clickAt(button);
  auto* error = find<QLabel>("helperError");
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(),
            "Could not enable helper: Unit veltrane.tarnwell.drovan.timer is masked.");
  EXPECT_EQ(error->palette().color(QPalette::WindowText), Design::Colors::systemRed());
  shot("settings-general-helper-error");

  // Removing the fail file lets "enable" succeed, which hides the error and flips the row to
  // Running.
  world_.failSystemctl("enable", std::nullopt);
  clickAt(button);
  EXPECT_FALSE(error->isVisible());
  EXPECT_EQ(status->text(), "Running");
  EXPECT_EQ(button->text(), "Disable");
  shot("settings-general-helper-running");

  // Disabled behind the window's back: the next activation shows it.
  ASSERT_EQ(world_.services().importAgent.unregisterAgent(), std::nullopt);
  // Activating another window and then this one gives the settings window a fresh activation,
  // which is when it reads the helper status again.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other, testing::kHangLimitMs));
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window(), testing::kHangLimitMs));
  EXPECT_EQ(status->text(), "Not Running");
}

TEST_F(SettingsWindowTest, WarningsSlidersPushAndColour) {
  // With a 10 Gbps link the expected throughput steps are 1.0 Gbps each, so step 3 is written as
  // "3.0".
  world_.setConfig("linkSpeedGbps", "10.0");
  showTab(1);
  shot("settings-warnings");
  EXPECT_EQ(find<QLabel>("throughputWarningText")->text(), "6.0 Gbps");
  EXPECT_EQ(find<QLabel>("pressureWarningText")->text(), "60%");

  // Pressure steps are 20 percent: step 4 writes "80" and step 5 writes "100".
  dragSlider(find<QSlider>("pressureCriticalSlider"), 4);
  EXPECT_EQ(world_.config("pressureCritical"), "80");
  // Raising the warning to 100 pushes the critical level up with it, so critical never sits below
  // warning, in the config as on its slider.
  dragSlider(find<QSlider>("pressureWarningSlider"), 5);
  EXPECT_EQ(world_.config("pressureWarning"), "100");
  EXPECT_EQ(world_.config("pressureCritical"), "100");
  EXPECT_EQ(find<QLabel>("pressureCriticalText")->text(), "100%");
  EXPECT_EQ(find<QSlider>("pressureCriticalSlider")->value(), 5);

  // The reverse holds too: lowering critical to 3.0 pulls the warning down to 3.0.
  dragSlider(find<QSlider>("throughputCriticalSlider"), 3);
  EXPECT_EQ(world_.config("throughputCritical"), "3.0");
  EXPECT_EQ(world_.config("throughputWarning"), "3.0");

  auto* pressureSwitch = find<QCheckBox>("pressureSwitch");
  // Turning pressure off writes "false", disables its sliders and draws the level text in the
  // secondary label colour.
  clickAt(pressureSwitch);
  EXPECT_EQ(world_.config("pressureEnabled"), "false");
  EXPECT_FALSE(find<QSlider>("pressureWarningSlider")->isEnabled());
  EXPECT_EQ(find<QLabel>("pressureWarningText")->palette().color(QPalette::WindowText),
            Design::Colors::labelSecondary());
  shot("settings-warnings-pressure-off");
}

TEST_F(SettingsWindowTest, MonitoringFieldsCleanTheirTextAndHideThePassword) {
  world_.setConfig("prometheusUsername", "scraper");
  world_.password().store("hunter22");
  world_.setConfig("prometheusEnabled", "false");
  showTab(2);
  // Keyring reads are asynchronous, so the checks wait until the model stops waiting on them.
  ASSERT_TRUE(SettingsWorld::keyringSettled(window().model()));
  EXPECT_TRUE(find<QLabel>("prometheusDescription")->isVisible());
  shot("settings-monitoring-off");

  // The switch turns on without registering when the user name is emptied first.
  window().model().prometheusEnabled.set(true);
  auto* port = find<QLineEdit>("prometheusPort");
  ASSERT_TRUE(port->isVisible());
  // Selecting all first makes the typed keys replace the field's text rather than add to it.
  port->selectAll();
  QTest::keyClicks(port, "80a");
  // The non-digit key is dropped: "80a" leaves "80", which is also written to the config.
  EXPECT_EQ(port->text(), "80");
  EXPECT_EQ(world_.config("prometheusPort"), "80");
  port->selectAll();
  QTest::keyClick(port, Qt::Key_Backspace);
  // An emptied port field falls back to 9120, which the endpoint text follows.
  EXPECT_EQ(port->text(), "9120");
  EXPECT_TRUE(find<QLabel>("prometheusEndpoint")->text().contains("http://localhost:9120/metrics"));

  auto* password = find<QLineEdit>("prometheusPassword");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  shot("settings-monitoring-on");
  clickAt(find<QToolButton>("revealPassword"));
  EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
  password->selectAll();
  QTest::keyClicks(password, "n3w-Pass");
  // The new password reaches the keyring item asynchronously; it is read back only after the
  // keyring settles.
  ASSERT_TRUE(SettingsWorld::keyringSettled(window().model()));
  EXPECT_EQ(world_.password().read(), "n3w-Pass");
  // The password lives only in the keyring item: the config table has no such key.
  EXPECT_FALSE(world_.config("prometheusPassword"));

  window().hide();
  showTab(2);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password) << "each appearance hides it again";
}

TEST_F(SettingsWindowTest, NagiosSectionCopiesThePathAndResets) {
  // Shortens the reset of the "Copied" label to 300 ms so the wait at the end stays short.
  world_.copiedResetDelay = std::chrono::milliseconds(300);
  showTab(2);
  EXPECT_TRUE(find<QLabel>("nagiosDescription")->isVisible());
  clickAt(find<QCheckBox>("nagiosSwitch"));
  EXPECT_EQ(world_.config("nagiosEnabled"), "true");
  auto* copy = find<QPushButton>("copyNagiosPath");
  ASSERT_TRUE(copy->isVisible());
  // The checks text lists seven command names, each in its own code element.
  EXPECT_EQ(find<QLabel>("nagiosChecks")->text().count("<code"), 7);
  clickAt(copy);
  EXPECT_EQ(copy->text(), "Copied");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), window().model().nagiosBinaryPath());
  shot("settings-monitoring-nagios-copied");
  EXPECT_TRUE(QTest::qWaitFor([&] { return copy->text() == "Copy"; }, kHangLimitMs));
}

// Paths and error texts are shown as written, never read as markup.
TEST_F(SettingsWindowTest, PathAndErrorTextsWithMarkupShowAsWritten) {
  // A program folder holding markup characters; services() builds both launch agents' paths from
  // it, so the kestrin path and the missing-drovan error both contain it.
  world_.programDirectory = "/opt/<i>R&D</i>";
  showTab(2);
  clickAt(find<QCheckBox>("nagiosSwitch"));
  auto* path = find<QLabel>("nagiosBinaryPath");
  EXPECT_EQ(path->text().toStdString(), "/opt/<i>R&D</i>/kestrin") << "not elided";
  EXPECT_EQ(path->textFormat(), Qt::PlainText);

  showTab(0);
  // No drovan exists under that folder, so enabling fails with the missing-program message.
  clickAt(find<QPushButton>("helperButton"));
  auto* error = find<QLabel>("helperError");
  EXPECT_EQ(error->text().toStdString(),
            "Could not enable helper: The program is missing: /opt/<i>R&D</i>/drovan");
  EXPECT_EQ(error->textFormat(), Qt::PlainText);
}

TEST_F(SettingsWindowTest, DeleteAndReimportShowsProgressUntilTheDashboardLoads) {
  // One metric row, so the dashboard starts loaded.
  world_.env().addMetric({utc(2026, 3, 2, 10), 1000, 100, 0});
  // Set so its removal by the deletion can be observed below.
  world_.setConfig("lastImportDate", "2026-03-02T10:00:00Z");
  // The schedule must survive the deletion, checked at the end.
  world_.setConfig("importInterval", "15");
  // The new import waits a moment, then brings back one snapshot row.
  world_.env().writeHelper("sleep 0.5\nsqlite3 '" +
                           (world_.env().dataFolder() / "metrics.db").string() +
                           "' 'INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT, "
                           "ZBYTESFROMORIGINTOCHILD, ZBYTESFROMCACHETOPEER) "
                           "VALUES (794138400, 5, 5, 0)'");
  // The dashboard has to be loaded before the window opens, so the deletion starts from shown
  // data.
  ASSERT_TRUE(waitUntilLoaded(world_.dashboard()));
  showTab(0);

  // The same steps as confirmDeletion, spelled out here so the alert's texts and buttons can be
  // checked before confirming.
  clickAt(find<QPushButton>("deleteAllData"));
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        alert = window().findChild<QMessageBox*>("deleteConfirmation");
        return alert && alert->isVisible();
      },
      testing::kHangLimitMs));
  EXPECT_EQ(alert->text(), "Delete All Data?");
  EXPECT_EQ(alert->informativeText(),
            "All imported logs and metrics will be permanently removed. Data will be re-imported "
            "from the local Caching Server.\n\nPast data may not be recoverable if the original "
            "server databases have been rotated.");
  QStringList buttons;
  for (QAbstractButton* button : alert->buttons()) buttons << button->text();
  // Sorted so the order the platform gives the buttons does not matter.
  buttons.sort();
  EXPECT_EQ(buttons, QStringList({"Cancel", "Delete and Re-import"}));
  saveScreenshot(*alert, "settings-general-delete-confirmation");
  clickAt(alert->findChild<QPushButton*>("confirmDelete"));

  // Right after the confirmation the progress row replaces the delete button.
  EXPECT_TRUE(find<QLabel>("reimporting")->isVisible());
  EXPECT_FALSE(find<QPushButton>("deleteAllData")->isVisible());
  // lastImportDate disappearing shows the deletion itself has run.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !world_.config("lastImportDate"); }, testing::kHangLimitMs));
  shot("settings-general-deleting");
  // The button returns once the re-import has finished and the dashboard has reloaded; loaded here
  // because the helper inserted a row.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("deleteAllData")->isVisible(); },
                              testing::kHangLimitMs));
  EXPECT_EQ(world_.dashboard().dataState(), DashboardViewModel::DataState::loaded);
  EXPECT_EQ(world_.config("importInterval"), "15");
}

TEST_F(SettingsWindowTest, AReimportThatFindsNothingEndsTheProgressToo) {
  world_.env().addMetric({utc(2026, 3, 2, 10), 1000, 100, 0});
  // This helper only sleeps, so the re-import finds nothing and the dashboard ends with no data.
  world_.env().writeHelper("sleep 0.2");
  ASSERT_TRUE(waitUntilLoaded(world_.dashboard()));
  showTab(0);
  // Called on the model directly, skipping the confirmation box.
  window().model().deleteAllDataAndRestart();
  // The flag is set before the call returns, not later from the event loop.
  EXPECT_TRUE(window().model().isDeleting.value());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !window().model().isDeleting.value(); }, testing::kHangLimitMs));
  EXPECT_EQ(world_.dashboard().dataState(), DashboardViewModel::DataState::noData);
}

// Another drovan's import-complete refreshes the emptied dashboard to "no data" while the
// re-import still runs; the progress row waits for the re-import itself.
TEST_F(SettingsWindowTest, ARefreshDuringTheReimportDoesNotEndTheProgress) {
  world_.env().addMetric({utc(2026, 3, 2, 10), 1000, 100, 0});
  world_.env().writeHelper("sleep 0.5");
  ASSERT_TRUE(waitUntilLoaded(world_.dashboard()));
  showTab(0);
  window().model().deleteAllDataAndRestart();
  // A refresh while the 0.5 s helper still sleeps; 200 ms later the re-import is still running, so
  // the progress must still show.
  world_.dashboard().refresh();
  QTest::qWait(200);
  EXPECT_TRUE(window().model().isDeleting.value());
  EXPECT_TRUE(find<QLabel>("reimporting")->isVisible());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !window().model().isDeleting.value(); }, testing::kHangLimitMs));
  EXPECT_EQ(world_.dashboard().dataState(), DashboardViewModel::DataState::noData);
}

// Stored values no launch sequence writes: the window shows them without writing anything new.
TEST_F(SettingsWindowTest, BadStoredLevelsShowWithoutBreakingTheWindow) {
  // Values no launch writes: not a number, far out of range, endless and a negative link speed.
  world_.setConfig("pressureWarning", "nan");
  world_.setConfig("pressureCritical", "1e300");
  world_.setConfig("throughputWarning", "inf");
  world_.setConfig("linkSpeedGbps", "-1.0");
  showTab(1);
  // Levels with no finite text form show a dash in place of the number.
  EXPECT_EQ(find<QLabel>("pressureWarningText")->text(), "–%");
  EXPECT_EQ(find<QLabel>("pressureCriticalText")->text(), "–%");
  EXPECT_EQ(find<QLabel>("throughputWarningText")->text(), "– Gbps");
  // An endless warning level pushes its critical level along, which has no text form either.
  EXPECT_EQ(find<QLabel>("throughputCriticalText")->text(), "– Gbps");
  // The out-of-range critical level puts its slider on the top step, 5.
  EXPECT_EQ(find<QSlider>("pressureCriticalSlider")->value(), 5);
  shot("settings-warnings-bad-values");
  // Showing the window writes nothing: every stored value stays as it was and throughputCritical
  // stays absent.
  EXPECT_EQ(world_.config("pressureWarning"), "nan");
  EXPECT_EQ(world_.config("pressureCritical"), "1e300");
  EXPECT_EQ(world_.config("throughputWarning"), "inf");
  EXPECT_FALSE(world_.config("throughputCritical"));
  // A drag still writes a finite value: step 4 gives "0.4".
  dragSlider(find<QSlider>("throughputWarningSlider"), 4);
  EXPECT_EQ(world_.config("throughputWarning"), "0.4");
}

// Steps of a link speed near the largest double must stay finite numbers.
TEST_F(SettingsWindowTest, HugeLinkSpeedKeepsFiniteSteps) {
  // Steps here are a tenth of the link speed, 1e307 each, so the stored warning 5e307 sits on step
  // 5.
  world_.setConfig("linkSpeedGbps", "1e308");
  world_.setConfig("throughputWarning", "5e307");
  world_.setConfig("throughputCritical", "1e308");
  showTab(1);
  EXPECT_EQ(find<QSlider>("throughputWarningSlider")->value(), 5);
  // Step 7 gives 7 × 1e307; both levels read back in the same exponent form, "7e+307" and
  // "1e+308".
  dragSlider(find<QSlider>("throughputWarningSlider"), 7);
  EXPECT_EQ(world_.config("throughputWarning"), "7e+307");
  EXPECT_EQ(world_.config("throughputCritical"), "1e+308");
}

// Deleting a large logs.db takes seconds: the window keeps painting its progress row meanwhile.
// Deleted on the GUI thread, the rows would go inside the click's handler, and no timer could
// fire between the start of the deletion and its end.
TEST_F(SettingsWindowTest, DeletingALargeDatabaseKeepsTheWindowPainting) {
  // A million rows makes the deletion take long enough for many 1 ms timer ticks to fall inside
  // it.
  constexpr int kManyRows = 1'000'000;
  world_.env().addMetric({utc(2026, 3, 2, 10), 1000, 100, 0});
  addLogRows(world_.db(), kManyRows);
  ASSERT_TRUE(waitUntilLoaded(world_.dashboard()));
  showTab(0);

  int turnsWhileDeleting = 0;
  bool progressShown = true;
  QTimer turns;
  QObject::connect(&turns, &QTimer::timeout, [&] {
    // Only ticks between the start of the deletion and its "All data deleted" log line are
    // counted.
    if (!window().model().isDeleting.value() || world_.logged("All data deleted")) return;
    ++turnsWhileDeleting;
    // Stays true only if every counted tick found the progress row visible.
    progressShown = progressShown && find<QLabel>("reimporting")->isVisible();
  });
  turns.start(1);
  confirmDeletion();
  ASSERT_TRUE(window().model().isDeleting.value());
  ASSERT_TRUE(QTest::qWaitFor([&] { return world_.logged("All data deleted"); }, kHangLimitMs));
  turns.stop();
  // Stores the tick count in the test's XML report.
  RecordProperty("turnsWhileDeleting", turnsWhileDeleting);
  EXPECT_GT(turnsWhileDeleting, 0) << "the event loop stood still while the rows went";
  EXPECT_TRUE(progressShown) << "the progress row shows from the click to the end";
  EXPECT_EQ(logRowCount(world_.db()), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("deleteAllData")->isVisible(); },
                              kHangLimitMs));
}

// A deletion that fails says so in the tab, keeps every row and starts no re-import.
TEST_F(SettingsWindowTest, AFailedDeletionIsSaidAndKeepsTheData) {
  world_.env().addMetric({utc(2026, 3, 2, 10), 1000, 100, 0});
  addLogRows(world_.db(), 3);
  world_.setConfig("lastImportDate", "2026-03-02T10:00:00Z");
  // The trigger aborts every DELETE on log_entries with "rows are kept", so the deletion fails
  // with that text.
  world_.db().logsPool().write([](SQLite::Database& db) {
    db.exec(
        "CREATE TRIGGER keep_rows BEFORE DELETE ON log_entries "
        "BEGIN SELECT RAISE(ABORT, 'rows are kept'); END");
  });
  ASSERT_TRUE(waitUntilLoaded(world_.dashboard()));
  showTab(0);
  confirmDeletion();

  auto* error = find<QLabel>("deleteError");
  ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, testing::kHangLimitMs));
  // The database's own abort message follows the "Could not delete data: " prefix.
  EXPECT_EQ(error->text(), "Could not delete data: rows are kept");
  EXPECT_EQ(error->palette().color(QPalette::WindowText), Design::Colors::systemRed());
  EXPECT_TRUE(find<QPushButton>("deleteAllData")->isVisible());
  EXPECT_FALSE(find<QLabel>("reimporting")->isVisible());
  // Nothing was removed and no re-import ran: the rows, lastImportDate and the loaded dashboard
  // all stay as before.
  EXPECT_EQ(logRowCount(world_.db()), 3);
  EXPECT_EQ(world_.config("lastImportDate"), "2026-03-02T10:00:00Z");
  EXPECT_TRUE(world_.logged("Failed to delete data: rows are kept"));
  EXPECT_FALSE(world_.logged("All data deleted"));
  EXPECT_EQ(world_.dashboard().dataState(), DashboardViewModel::DataState::loaded);
  shot("settings-general-delete-failed");
}

}  // namespace
}  // namespace tarnwell::testing
