#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QThread>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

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

HalvaneRun runHalvane(const QProcessEnvironment& environment, const QStringList& arguments) {
  QProcess halvane;
  halvane.setProcessEnvironment(environment);
  halvane.start(HALVANE_PATH, arguments);
  if (!halvane.waitForFinished(60000)) return {};
  return {halvane.exitStatus() == QProcess::NormalExit ? halvane.exitCode() : -1,
          QString::fromLocal8Bit(halvane.readAllStandardOutput()),
          QString::fromLocal8Bit(halvane.readAllStandardError())};
}

// Runs halvane on a private home with `arguments`; `display` false leaves it no window system.
HalvaneRun runHalvane(const testing::TempDir& home, const QStringList& arguments,
                      bool display = true) {
  QProcessEnvironment environment = testing::halvaneEnvironment(home);
  if (!display) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
      environment.remove(name);
    }
  }
  return runHalvane(environment, arguments);
}

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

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

// A data folder that is not a folder of its own stops Halvane with the cause, advising deleting
// nothing.
TEST(HalvaneProcessTest, AnUnusableDataFolderStopsWithItsCause) {
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path& folder)> plant;
    const char* cause;
  } cases[] = {
      {"a file",
       [](const std::filesystem::path& folder) { testing::writeFile(folder, "not a folder"); },
       " is not a folder.\n"},
      {"the user's link to a folder of the user's",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directories(folder.parent_path() / "elsewhere");
         std::filesystem::create_directory_symlink(folder.parent_path() / "elsewhere", folder);
       },
       " is a link; the data folder must be a folder of its own.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const auto folder = home / "data/Tarnwell";
    std::filesystem::create_directories(folder.parent_path());
    c.plant(folder);
    const HalvaneRun run = runHalvane(home, {"--screenshot", text(home / "x.png")});
    EXPECT_EQ(run.exitCode, 1);
    const std::string reason = "Cannot use the data folder: " + folder.string() + c.cause;
    EXPECT_TRUE(run.err.contains(QString::fromStdString(reason))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("Delete the databases"));
  }
}

// HOME names a folder that is gone. With a data folder given, Halvane shows its data and says
// what it could not do (the import helper's timer needs the config folder), whatever needs the
// home: the launch, the settings window, a dataset. Without one, it stops with the message
// drovan and kestrin give.
TEST(HalvaneProcessTest, AMissingHomeNeverAborts) {
  testing::TempDir home;
  const auto dataFolder = testing::makeFilledDataFolder(home);
  const auto gone = home / "gone";
  testing::writeFile(home / "dataset.zip", "not a zip");
  const QString warning = QString::fromStdString(
      "Halvane could not register the import helper's timer. There is no config folder for its "
      "systemd units: the home folder " +
      gone.string() + " does not exist. Halvane goes on with the data folder " +
      dataFolder.string() + "; imports run only when started from Halvane.\n");
  const struct {
    const char* name;
    std::vector<const char*> unset;
    int exitCode;
    QString said;  // on standard error; empty: no warning
  } cases[] = {
      {"no config folder", {"XDG_CONFIG_HOME"}, 0, warning},
      {"a config folder given", {}, 0, {}},
      {"no cache folder for datasets", {"XDG_CACHE_HOME"}, 0, {}},
      {"no data folder",
       {"XDG_DATA_HOME"},
       1,
       QString::fromStdString("Cannot find the data folder: the home folder " + gone.string() +
                              " does not exist.\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment environment = testing::halvaneEnvironment(home);
    environment.insert("HOME", text(gone));
    environment.insert("XDG_CACHE_HOME", text(home / "cache"));
    for (const char* name : c.unset) environment.remove(name);
    const QString shot = text(home / "dashboard.png");
    const HalvaneRun run = runHalvane(
        environment, {"--screenshot", shot, "halvane://settings", text(home / "dataset.zip")});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("terminate")) << run.err.toStdString();
    if (c.exitCode == 0) {
      EXPECT_EQ(run.out.trimmed(), shot);
    }
    if (c.said.isEmpty()) {
      EXPECT_FALSE(run.err.contains("could not register")) << run.err.toStdString();
    } else {
      EXPECT_TRUE(run.err.contains(c.said)) << run.err.toStdString();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(gone));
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
