#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QUrl>
#include <future>

#include "app/datasets/dataset_window_controller.h"
#include "app/shell/open_request.h"
#include "app/shell/single_instance.h"
#include "platform/folder_tree.h"
#include "platform/system_paths.h"
#include "platform/zip_writer.h"
#include "tests/app/datasets/dataset_samples.h"
#include "tests/app/support/app_fixture.h"
#include "tests/support/hang_limit.h"
#include "tests/support/pointer.h"
#include "tests/support/scoped_env.h"

namespace tarnwell {
namespace {

using testing::AppFixture;
using testing::ScopedEnv;
using testing::TempDir;

// A chain of `levels` folders below `root`, made relative to each other: far past PATH_MAX.
void makeDeepFolders(const std::filesystem::path& root, int levels) {
  std::filesystem::create_directories(root);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    ::mkdirat(fd, "d", 0700);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  ::close(fd);
}

// An archive `name` in `work` holding the sample log export in a "collected" folder.
void writeSampleArchive(const std::filesystem::path& work, const std::string& name) {
  std::filesystem::create_directories(work / "collected");
  testing::writeFile(work / "collected" / "log.ndjson", testing::datasetSamples().logExport);
  createZipKeepingParent(work / "collected", work / name);
}

// The launch removes, away from the GUI thread, what earlier runs left as "dataset-…" in
// Halvane's private folder, however deep; it leaves what is not its own: anything in the shared
// temporary folder, other names, and the folders another running Halvane holds.
TEST(AppOpeningTest, LaunchRemovesOnlyEarlierDatasetFolders) {
  TempDir shared;
  TempDir cache;
  ScopedEnv tmpdir("TMPDIR", shared.path().c_str());
  ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().c_str());
  const std::filesystem::path ours = paths::privateCacheDirectory();
  EXPECT_EQ(ours, cache / "Tarnwell" / "tmp");
  EXPECT_EQ(std::filesystem::status(ours).permissions(), std::filesystem::perms::owner_all);
  std::filesystem::create_directories(ours / "dataset-1234" / "extracted");
  testing::writeFile(ours / "dataset-file", "x");
  testing::writeFile(ours / "my-dataset-notes", "keep");
  makeDeepFolders(ours / "dataset-deep", 3000);
  std::filesystem::create_directories(ours / "dataset-running");
  const auto running = FolderLock::tryLock(ours / "dataset-running");
  ASSERT_TRUE(running);
  for (const char* keep : {"dataset-file.txt", "dataset-foo/inner"}) {
    testing::writeFile(shared / keep, "the user's own");
  }
  struct rlimit limit {};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const rlimit usual{1024, limit.rlim_max};
  ::setrlimit(RLIMIT_NOFILE, &usual);

  AppFixture fixture(0);
  fixture.app().launch();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return !std::filesystem::exists(ours / "dataset-deep") &&
               !std::filesystem::exists(ours / "dataset-1234") &&
               !std::filesystem::exists(ours / "dataset-file");
      },
      testing::kHangLimitMs));
  ::setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_FALSE(std::filesystem::exists(ours / "dataset-1234"));
  EXPECT_FALSE(std::filesystem::exists(ours / "dataset-file"));
  EXPECT_TRUE(std::filesystem::exists(ours / "my-dataset-notes"));
  EXPECT_TRUE(std::filesystem::exists(ours / "dataset-running"));
  EXPECT_TRUE(std::filesystem::exists(shared / "dataset-file.txt"));
  EXPECT_TRUE(std::filesystem::exists(shared / "dataset-foo/inner"));
}

// A ".zip" handed to the running application opens a dataset window that the delegate keeps;
// an archive it cannot use closes its window again and says why in a message, which the user
// closes.
TEST(AppOpeningTest, ArchivesHandedToTheAppBecomeDatasetWindows) {
  TempDir temporary;
  ScopedEnv tmpdir("TMPDIR", temporary.path().c_str());
  TempDir work;
  writeSampleArchive(work.path(), "Site A.ZIP");
  testing::writeFile(work / "broken.zip", "not an archive");
  // Named as no UTF-8, given relative to the working folder as on a command line.
  std::filesystem::copy_file(work / "Site A.ZIP", work / "bad-\xff-name.zip");

  AppFixture fixture(0);
  fixture.app().launch();
  fixture.delegate().open(
      {QString::fromStdString((work / "Site A.ZIP").string()),
       QString::fromStdString((work / "broken.zip").string()),
       argumentText("bad-\xff-name.zip", QByteArray::fromStdString(work.path().native()))},
      QDir::current());
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.delegate().datasetWindows().size() == 3; },
                              testing::kHangLimitMs));
  const auto& controller = *fixture.delegate().datasetWindows().front();
  const auto& broken = *fixture.delegate().datasetWindows()[1];
  const auto& badName = *fixture.delegate().datasetWindows().back();
  EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Site A"));
  EXPECT_EQ(broken.window()->windowTitle(), QStringLiteral("broken"));
  EXPECT_EQ(badName.window()->windowTitle(), QStringLiteral("bad-\\xFF-name"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return controller.viewModel() != nullptr; }, testing::kHangLimitMs));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return badName.viewModel() != nullptr; }, testing::kHangLimitMs));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !broken.window()->isVisible(); }, testing::kHangLimitMs));
  EXPECT_FALSE(broken.viewModel());
  QPointer<QMessageBox> failure;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
          if (top->objectName() == "datasetFailureMessage" && top->isVisible()) {
            failure = qobject_cast<QMessageBox*>(top);
          }
        }
        return !failure.isNull();
      },
      testing::kHangLimitMs));
  EXPECT_TRUE(failure->text().contains("broken.zip")) << failure->text().toStdString();
  testing::clickAt(failure->buttons().value(0));
  controller.window()->close();
  badName.window()->close();
  // Closed, the message goes with the next turn of the event loop; no window is left behind.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(failure.isNull());
  for (QWidget* top : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(top->isVisible() && top != &fixture.app().mainWindow())
        << top->metaObject()->className() << " " << top->objectName().toStdString();
  }
}

struct CommandLineCase {
  const char* label;
  std::string argument;           // as typed, in the folder the command runs in
  const char* window;             // the dataset window's title; none for the settings
  const char* refusal = nullptr;  // why the archive cannot be used, when it cannot
};

// The settled dataset window `open` added, or none when it added none.
const DatasetWindow* openedWindow(AppFixture& fixture, size_t before) {
  const auto& windows = fixture.delegate().datasetWindows();
  if (windows.size() != before + 1) return nullptr;
  const DatasetWindow& opened = *windows.back();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return opened.viewModel() != nullptr || !opened.window()->isVisible(); },
      testing::kHangLimitMs));
  return &opened;
}

// A command-line argument is a file unless it is an address ("halvane://", or "file://" as the
// desktop hands files over): a relative name with a colon opens the file of that name in the
// folder the command ran in, in the first Halvane as after a hand-over to the running one (which
// works in another folder), and one that does not exist is said so.
TEST(AppOpeningTest, CommandLineArgumentsOpenTheSameFilesInTheFirstInstanceAndAfterAHandOver) {
  TempDir temporary;
  ScopedEnv tmpdir("TMPDIR", temporary.path().c_str());
  TempDir work;
  writeSampleArchive(work.path(), "tag:2024.zip");
  std::filesystem::create_directories(work / "abs");
  for (const char* copy : {"file:rel.zip", "bad-\xff-name.zip", "abs/x.zip"}) {
    std::filesystem::copy_file(work / "tag:2024.zip", work / copy);
  }
  const std::string fileUrl =
      "file://" +
      QUrl::toPercentEncoding(QString::fromStdString((work / "abs/x.zip").string()), "/")
          .toStdString();
  const std::vector<CommandLineCase> cases = {
      {"a relative name with a colon", "tag:2024.zip", "tag:2024"},
      {"a relative name that reads like a file URL", "file:rel.zip", "file:rel"},
      {"an absolute file URL from the desktop", fileUrl, "x"},
      {"a name that is no UTF-8", "bad-\xff-name.zip", "bad-\\xFF-name"},
      {"a name with a colon that does not exist", "tag:missing.zip", "tag:missing",
       "No such file or directory"},
      {"the settings address", "halvane://settings", nullptr},
      {"the settings address, its scheme in capitals", "HALVANE://settings", nullptr},
  };

  AppFixture fixture(0);
  fixture.app().launch();
  const QString socket = QString::fromStdString((temporary / "halvane.socket").string());
  SingleInstance running(socket);
  ASSERT_TRUE(running.listen());
  QObject::connect(&running, &SingleInstance::argumentsReceived, &fixture.app(),
                   &TarnwellApp::openHandedOver);
  const SingleInstance later(socket);
  const QByteArray folder = QByteArray::fromStdString(work.path().native());
  for (const bool handedOver : {false, true}) {
    for (const auto& test : cases) {
      SCOPED_TRACE(std::string(test.label) + (handedOver ? ", handed over" : ", first instance"));
      const QString text = argumentText(QByteArray::fromStdString(test.argument), folder);
      const size_t before = fixture.delegate().datasetWindows().size();
      if (handedOver) {
        auto sent = std::async(std::launch::async, [&] {
          return later.handOver({QString::fromUtf8(folder), text});
        });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            testing::kHangLimitMs));
        ASSERT_TRUE(sent.get());
      } else {
        // As the first Halvane does, in a folder that is not the command's.
        fixture.delegate().open({text}, QDir::current());
      }
      const DatasetWindow* opened = openedWindow(fixture, before);
      if (!test.window) {
        EXPECT_FALSE(opened);
        SettingsWindow* settings = fixture.app().settingsWindow();
        ASSERT_TRUE(settings && settings->isVisible());
        settings->close();
        continue;
      }
      ASSERT_TRUE(opened);
      EXPECT_EQ(opened->window()->windowTitle(), QString::fromUtf8(test.window));
      if (!test.refusal) {
        EXPECT_TRUE(opened->viewModel());
        opened->window()->close();
        continue;
      }
      EXPECT_FALSE(opened->viewModel());
      QMessageBox* failure = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == "datasetFailureMessage" && top->isVisible()) {
          failure = qobject_cast<QMessageBox*>(top);
        }
      }
      ASSERT_TRUE(failure);
      EXPECT_TRUE(failure->text().contains(QString::fromStdString(test.argument)))
          << failure->text().toStdString();
      EXPECT_TRUE(failure->informativeText().contains(QString::fromUtf8(test.refusal)))
          << failure->informativeText().toStdString();
      failure->close();
    }
  }
}

}  // namespace
}  // namespace tarnwell
