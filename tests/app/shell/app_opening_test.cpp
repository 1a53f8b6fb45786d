#include <gtest/gtest.h>

#include <QTest>

#include "app/datasets/dataset_window_controller.h"
#include "platform/zip_writer.h"
#include "tests/app/datasets/dataset_samples.h"
#include "tests/app/support/app_fixture.h"
#include "tests/support/scoped_env.h"

namespace tarnwell {
namespace {

using testing::AppFixture;
using testing::ScopedEnv;
using testing::TempDir;

// The launch removes what earlier runs left as "dataset-…" in the temporary directory, and
// nothing else there.
TEST(AppOpeningTest, LaunchRemovesOnlyEarlierDatasetFolders) {
  TempDir temporary;
  ScopedEnv tmpdir("TMPDIR", temporary.path().c_str());
  std::filesystem::create_directories(temporary / "dataset-1234" / "extracted");
  testing::writeFile(temporary / "dataset-file", "x");
  testing::writeFile(temporary / "my-dataset-notes", "keep");
  AppFixture fixture(0);
  fixture.app().launch();
  EXPECT_FALSE(std::filesystem::exists(temporary / "dataset-1234"));
  EXPECT_FALSE(std::filesystem::exists(temporary / "dataset-file"));
  EXPECT_TRUE(std::filesystem::exists(temporary / "my-dataset-notes"));
}

// A ".zip" handed to the running application opens a dataset window that the delegate keeps;
// an archive it cannot use opens nothing.
TEST(AppOpeningTest, ArchivesHandedToTheAppBecomeDatasetWindows) {
  TempDir temporary;
  ScopedEnv tmpdir("TMPDIR", temporary.path().c_str());
  TempDir work;
  std::filesystem::create_directories(work / "collected");
  testing::writeFile(work / "collected" / "log.ndjson", testing::datasetSamples().logExport);
  createZipKeepingParent(work / "collected", work / "Site A.ZIP");
  testing::writeFile(work / "broken.zip", "not an archive");

  AppFixture fixture(0);
  fixture.app().launch();
  fixture.delegate().open({QString::fromStdString((work / "Site A.ZIP").string()),
                           QString::fromStdString((work / "broken.zip").string())},
                          QDir::current());
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.delegate().datasetWindows().size() == 1; },
                              20000));
  const auto& controller = *fixture.delegate().datasetWindows().front();
  EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Site A"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.viewModel() != nullptr; }, 20000));
  QTest::qWait(300);
  EXPECT_EQ(fixture.delegate().datasetWindows().size(), 1U);
  controller.window()->close();
}

}  // namespace
}  // namespace tarnwell
