#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QThread>
#include <chrono>
#include <cstring>
#include <sstream>

#include "tests/app/support/halvane_home.h"
#include "tests/support/file_modes.h"
#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

struct HalvaneRun {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs halvane on a private home with `arguments`; `display` false leaves it no window system.
HalvaneRun runHalvane(const testing::TempDir& home, const QStringList& arguments,
                      bool display = true) {
  QProcessEnvironment environment = testing::halvaneEnvironment(home);
  if (!display) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
      environment.remove(name);
    }
  }
  QProcess halvane;
  halvane.setProcessEnvironment(environment);
  halvane.start(HALVANE_PATH, arguments);
  if (!halvane.waitForFinished(60000)) return {};
  return {halvane.exitStatus() == QProcess::NormalExit ? halvane.exitCode() : -1,
          QString::fromLocal8Bit(halvane.readAllStandardOutput()),
          QString::fromLocal8Bit(halvane.readAllStandardError())};
}

TEST(HalvaneProcessTest, HelpNeedsNoDisplay) {
  testing::TempDir home;
  const HalvaneRun run = runHalvane(home, {"--help"}, false);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.startsWith("Usage: ")) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains("--screenshot <file>"));
  EXPECT_TRUE(run.out.contains("[url|file...]"));
}

TEST(HalvaneProcessTest, AnUnknownOptionIsAnErrorWithoutADisplay) {
  testing::TempDir home;
  const HalvaneRun run = runHalvane(home, {"--frobnicate"}, false);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.trimmed(), "halvane: Unknown option 'frobnicate'.");
}

TEST(HalvaneProcessTest, ADataFolderThatCannotBeMadeStopsWithTheMessage) {
  testing::TempDir home;
  testing::writeFile(home / "data/Tarnwell", "not a folder");
  const HalvaneRun run =
      runHalvane(home, {"--screenshot", QString::fromStdString((home / "x.png").string())});
  EXPECT_EQ(run.exitCode, 1);
  const std::string reason =
      "Cannot use the data folder: " + (home / "data/Tarnwell").string() + " is not a folder.\n";
  EXPECT_TRUE(run.err.contains(QString::fromStdString(reason))) << run.err.toStdString();
  EXPECT_FALSE(run.err.contains("Delete the databases"));
}

// The first launch makes the data folder and databases for the user alone under the usual umask.
TEST(HalvaneProcessTest, TheFirstLaunchMakesTheDataTheUsersAlone) {
  testing::TempDir home;
  const testing::ScopedUmask umask(022);
  QProcess halvane;
  halvane.setProcessEnvironment(testing::halvaneEnvironment(home));
  halvane.start(HALVANE_PATH, {});
  const auto folder = home / "data/Tarnwell";
  // Both files are made with their final mode; the window that follows is not needed here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(folder / "metrics.db") &&
         std::chrono::steady_clock::now() < deadline) {
    QThread::msleep(20);
  }
  halvane.kill();
  halvane.waitForFinished(30000);
  EXPECT_EQ(testing::modeOf(folder), 0700);
  for (const char* name : {"logs.db", "metrics.db"}) {
    EXPECT_EQ(testing::modeOf(folder / name), 0600) << name;
  }
}

// A config table without its columns reads as "not set" everywhere: the dashboard still loads.
TEST(HalvaneProcessTest, ADamagedConfigTableStillShowsTheDashboard) {
  testing::TempDir home;
  const auto dataFolder = testing::makeFilledDataFolder(home);
  SQLite::Database((dataFolder / "logs.db").string(), SQLite::OPEN_READWRITE)
      .exec("DROP TABLE config; CREATE TABLE config (k TEXT)");
  const QString shot = QString::fromStdString((home / "dashboard.png").string());
  const HalvaneRun run = runHalvane(home, {"--screenshot", shot});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(run.out.trimmed(), shot);
}

// Halvane ended by SIGTERM or SIGINT while its service probe hangs: the status tool and what it
// started end with it.
TEST(HalvaneProcessTest, ATerminationSignalEndsTheHungStatusTool) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    testing::TempDir home;
    const auto pids = home / "pids";
    const auto tool = home / "root/usr/bin/AssetCacheManagerUtil";
    std::filesystem::create_directories(tool.parent_path());
    testing::writeFile(tool, "#!/bin/sh\nsleep 600 & echo $$ $! > '" + pids.string() +
                                 ".new'; mv '" + pids.string() + ".new' '" + pids.string() +
                                 "'; wait\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    QProcess halvane;
    halvane.setProcessEnvironment(testing::halvaneEnvironment(home));
    halvane.start(HALVANE_PATH, {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(pids) && std::chrono::steady_clock::now() < deadline) {
      QThread::msleep(20);
    }
    pid_t probe = 0;
    pid_t started = 0;
    std::istringstream(testing::readFile(pids)) >> probe >> started;
    const bool hung =
        probe > 0 && testing::processRunning(probe) && testing::processRunning(started);
    ::kill(static_cast<pid_t>(halvane.processId()), signal);
    ASSERT_TRUE(halvane.waitForFinished(30000));
    ASSERT_TRUE(hung) << "the status tool never hung";

    EXPECT_EQ(halvane.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(testing::processEnds(probe));
    EXPECT_TRUE(testing::processEnds(started));
  }
}

}  // namespace
}  // namespace tarnwell
