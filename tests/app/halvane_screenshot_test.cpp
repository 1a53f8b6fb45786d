#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QTimeZone>

#include "data/database_manager.h"
#include "tests/dashboard_views/support/dashboard_fixture_data.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

// halvane opens the user's data folder, shows the loaded dashboard and saves its window.
TEST(HalvaneScreenshotTest, SavesTheLoadedDashboardAndPrintsThePath) {
  testing::TempDir home;
  const auto dataFolder = home / "data" / "Tarnwell";
  std::filesystem::create_directories(dataFolder);
  {
    DatabaseManager databases(dataFolder, std::nullopt);
    testing::fillRealisticData(databases,
                               QDateTime(QDate(2025, 3, 1), QTime(0, 0), QTimeZone::utc()),
                               QDateTime(QDate(2025, 3, 12), QTime(0, 0), QTimeZone::utc()));
  }
  const QString shot = QString::fromStdString((home / "dashboard.png").string());

  QProcess halvane;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", QString::fromStdString(home.path().string()));
  environment.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
  environment.insert("TARNWELL_SYSTEM_ROOT", QString::fromStdString(home.path().string()));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  halvane.setProcessEnvironment(environment);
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
