/*
 * Tests the app delegate over an AppFixture: the launch sequence and its log order, the one-time
 * toolbar install, the alert shown when there is no config folder, how open() routes arguments to
 * its signals, the dataset window list and reuse of the about window. Tests that launch first
 * install a fake systemctl and a drovan script under the fixture's root, so the helper's launch
 * agent can be registered during launchLoaded.
 */
#include "app/shell/app_delegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include "app/active_view_model_tracker.h"
#include "app/toolbar/toolbar_items.h"
#include "tests/app/support/app_fixture.h"
#include "tests/app/support/dataset_model.h"
#include "tests/app/support/dataset_window_stub.h"
#include "tests/data/support/database_fixture.h"
#include "tests/support/fake_systemctl.h"
#include "tests/support/hang_limit.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screenshot.h"

namespace tarnwell {
namespace {

using testing::AppFixture;
using testing::DatasetModel;
using testing::DatasetWindowStub;
using ::testing::ElementsAre;
using testing::LogCapture;

TEST(AppDelegateTest, LaunchSequenceRunsInOrderAndInstallsTheToolbarOnce) {
  LogCapture log;
  AppFixture fixture;
  auto& delegate = fixture.delegate();
  // Logs a line when the cleanup signal fires, so its place among the launch messages shows up in
  // the captured log.
  QObject::connect(&delegate, &AppDelegate::staleDatasetFoldersCleanupRequested,
                   [] { Log::info("Test", "stale dataset folders removed"); });
  // No view model is tracked before the launch; afterwards it must be the fixture's model.
  EXPECT_EQ(ActiveViewModelTracker::shared().viewModel(), nullptr);

  testing::installFakeSystemctl(fixture.root());
  testing::writeExecutable(fixture.programs() / "drovan", "#!/bin/sh\nexit 0\n");

  ASSERT_TRUE(fixture.launchLoaded());
  auto messages = log.sink().messages();
  // Keeps only lines starting with one of four prefixes; rfind(prefix, 0) == 0 is a starts-with
  // test.
  messages.erase(std::remove_if(messages.begin(), messages.end(),
                                [](const std::string& line) {
                                  return line.rfind("App launched", 0) != 0 &&
                                         line.rfind("stale", 0) != 0 &&
                                         line.rfind("Seeded", 0) != 0 &&
                                         line.rfind("drovan launch", 0) != 0;
                                }),
                 messages.end());
  EXPECT_THAT(messages, ElementsAre("App launched", "stale dataset folders removed",
                                    "Seeded default thresholds for 1.000000 Gbps link",
                                    "drovan launch agent registered"));

  const auto toolbars = fixture.app().mainWindow().findChildren<QToolBar*>();
  ASSERT_EQ(toolbars.size(), 1);
  EXPECT_EQ(toolbars[0]->objectName(), "MainToolbar");
  QStringList items;
  for (QAction* action : toolbars[0]->actions()) {
    items << toolbars[0]->widgetForAction(action)->objectName();
  }
  // The two unnamed entries sit between the three named items.
  EXPECT_THAT(items, ElementsAre("PeriodSelector", "", "DateNavigation", "", "ServiceStatus"));
  EXPECT_EQ(ActiveViewModelTracker::shared().viewModel(), &fixture.model());

  // A second setup must not add a second toolbar.
  delegate.setupToolbar();
  EXPECT_EQ(fixture.app().mainWindow().findChildren<QToolBar*>().size(), 1);
}

// Without a config folder (HOME gone, no XDG_CONFIG_HOME) the launch goes on over the data it
// was given, and a plain-text alert over the main window says what it could not do. With one,
// nothing is said.
TEST(AppDelegateTest, NoConfigFolderIsSaidInAnAlertAndTheLaunchGoesOn) {
  // The same launch runs twice, without and with a config folder, so the alert appears only in the
  // first run.
  for (const bool configFolder : {false, true}) {
    SCOPED_TRACE(configFolder ? "a config folder" : "no config folder");
    AppFixture fixture;
    testing::installFakeSystemctl(fixture.root());
    testing::writeExecutable(fixture.programs() / "drovan", "#!/bin/sh\nexit 0\n");
    const std::filesystem::path gone = fixture.root() / "gone";
    // HOME points at a folder that does not exist.
    const testing::ScopedEnv home("HOME", gone.c_str());
    // Passes the current XDG_CONFIG_HOME through when a config folder is wanted, and null
    // otherwise.
    const testing::ScopedEnv configHome("XDG_CONFIG_HOME",
                                        configFolder ? std::getenv("XDG_CONFIG_HOME") : nullptr);

    ASSERT_TRUE(fixture.launchLoaded());
    // Lets the alert, shown from the event loop, appear before it is looked up.
    QApplication::processEvents();
    auto* alert = fixture.app().mainWindow().findChild<QMessageBox*>("launchWarning");
    if (configFolder) {
      EXPECT_EQ(alert, nullptr);
      EXPECT_TRUE(fixture.delegate().launchWarnings().empty());
      continue;
    }
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), "Halvane could not register the import helper's timer.");
    EXPECT_THAT(
        alert->informativeText().toStdString(),
        ::testing::MatchesRegex(
            "There is no config folder for its systemd units: the home folder " + gone.string() +
            " does not exist\\. Halvane goes on with the data folder .*/data; imports "
            "run only when started from Halvane\\."));
    // Every label in the alert is plain text, so paths are never read as markup.
    for (const QLabel* label : alert->findChildren<QLabel*>()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(fixture.delegate().launchWarnings().size(), 1u);
    EXPECT_FALSE(testing::saveScreenshot(*alert, "launch_warning_no_config_folder").isEmpty());
    // The launch must not create the missing home folder.
    EXPECT_FALSE(std::filesystem::exists(gone));
    // Closed so it does not stay open into the next run of the loop.
    alert->close();
  }
}

TEST(AppDelegateTest, NoToolbarWithoutAMainWindow) {
  AppFixture fixture(0);
  // Without a main window setupToolbar does nothing; once a window is set, the same call
  // configures the toolbar.
  fixture.delegate().setMainWindow(nullptr);
  fixture.delegate().setupToolbar();
  EXPECT_FALSE(fixture.delegate().toolbarConfigured());
  fixture.delegate().setMainWindow(&fixture.app().mainWindow());
  fixture.delegate().setupToolbar();
  EXPECT_TRUE(fixture.delegate().toolbarConfigured());
}

TEST(AppDelegateTest, OpensEachArgumentByTheRule) {
  AppFixture fixture(0);
  auto& delegate = fixture.delegate();
  QSignalSpy settings(&delegate, &AppDelegate::settingsWindowRequested);
  QSignalSpy datasets(&delegate, &AppDelegate::datasetArchiveRequested);
  // One settings link, then three archives: "a.zip" and "tag:b.zip" are resolved against /srv as
  // relative paths, and a file URL with upper-case ".ZIP" still counts; the other halvane link and
  // the text file open nothing.
  delegate.open({"halvane://settings", "a.zip", "tag:b.zip", "halvane://other", "file:///tmp/c.ZIP",
                 "/tmp/notes.txt"},
                QDir(QStringLiteral("/srv")));
  EXPECT_EQ(settings.count(), 1);
  ASSERT_EQ(datasets.count(), 3);
  EXPECT_EQ(datasets.at(0).at(0).toString(), "/srv/a.zip");
  EXPECT_EQ(datasets.at(1).at(0).toString(), "/srv/tag:b.zip");
  EXPECT_EQ(datasets.at(2).at(0).toString(), "/tmp/c.ZIP");
}

TEST(AppDelegateTest, DatasetWindowsAreOnlyAppended) {
  AppFixture fixture(0);
  DatasetModel first(0);
  // Windows are kept in the order appended, including one with no view model.
  fixture.delegate().appendDatasetWindow(std::make_unique<DatasetWindowStub>(&first.model()));
  fixture.delegate().appendDatasetWindow(std::make_unique<DatasetWindowStub>(nullptr));
  ASSERT_EQ(fixture.delegate().datasetWindows().size(), 2u);
  EXPECT_EQ(fixture.delegate().datasetWindows()[0]->viewModel(), &first.model());
  EXPECT_EQ(fixture.delegate().datasetWindows()[1]->viewModel(), nullptr);
}

TEST(AppDelegateTest, AboutWindowIsReusedWhileVisibleAndRemadeAfterClosing) {
  AppFixture fixture(0);
  auto& delegate = fixture.delegate();
  delegate.showAboutPanel();
  QWidget* about = delegate.aboutWindow();
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about, testing::kHangLimitMs));
  EXPECT_EQ(about->size(), QSize(300, 220));
  EXPECT_EQ(about->windowTitle(), "About Halvane");

  // While the about window is open, a second request reuses it instead of making another.
  delegate.showAboutPanel();
  EXPECT_EQ(delegate.aboutWindow(), about);
  EXPECT_EQ(QApplication::topLevelWidgets().count(about), 1);

  about->close();
  QApplication::processEvents();
  // After closing, a request makes a window again; counting by object name over every top-level
  // widget proves only one about window remains.
  delegate.showAboutPanel();
  ASSERT_NE(delegate.aboutWindow(), nullptr);
  EXPECT_TRUE(delegate.aboutWindow()->isVisible());
  int aboutWindows = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "aboutWindow") ++aboutWindows;
  }
  EXPECT_EQ(aboutWindows, 1);
}

}  // namespace
}  // namespace tarnwell
