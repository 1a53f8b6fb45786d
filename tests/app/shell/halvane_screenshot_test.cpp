#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QProcess>

#include "tests/app/support/halvane_home.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

// halvane opens the user's data folder, shows the loaded dashboard and saves its window.
TEST(HalvaneScreenshotTest, SavesTheLoadedDashboardAndPrintsThePath) {
  testing::TempDir home;
  testing::makeFilledDataFolder(home);
  const QString shot = QString::fromStdString((home / "dashboard.png").string());

  QProcess halvane;
  halvane.setProcessEnvironment(testing::halvaneEnvironment(home));
  halvane.start(HALVANE_PATH, {"--screenshot", shot});
  ASSERT_TRUE(halvane.waitForFinished(60000));
  EXPECT_EQ(halvane.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(halvane.exitCode(), 0) << halvane.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromLocal8Bit(halvane.readAllStandardOutput()).trimmed(), shot);

  const QImage image(shot);
  ASSERT_FALSE(image.isNull());
  // The dashboard fills 1280 × 800 under the menu bar and the toolbar.
  EXPECT_EQ(image.width(), 1280);
  EXPECT_GT(image.height(), 800);
  EXPECT_EQ(image.pixelColor(640, image.height() - 800 + 5), QColor(Qt::white))
      << "the page is white";
}

}  // namespace
}  // namespace tarnwell
