#include "app/updates/check_for_updates_view_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "tests/support/hang_limit.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

// The flag starts as the updater's, turns off while a check runs and on again when it ends.
TEST(CheckForUpdatesViewModelTest, MirrorsTheUpdaterFromItsCurrentValueOn) {
  testing::TempDir settings;
  UpdaterEnvironment environment;
  environment.settingsFile = QString::fromStdString((settings / "updater.ini").string());
  environment.replyTimeout = std::chrono::milliseconds(300);
  QTcpServer silent;  // never answers, so the check runs until the reply times out
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const QUrl feed(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(silent.serverPort()));
  Updater updater(feed, QStringLiteral("1.0.0"), environment);
  const CheckForUpdatesViewModel model(updater);
  EXPECT_TRUE(model.canCheckForUpdates());

  QSignalSpy changes(&model, &CheckForUpdatesViewModel::canCheckForUpdatesChanged);
  updater.checkForUpdates();
  EXPECT_FALSE(model.canCheckForUpdates());
  EXPECT_TRUE(QTest::qWaitFor([&] { return model.canCheckForUpdates(); }, testing::kHangLimitMs));
  EXPECT_EQ(changes.count(), 2);

  Updater never(QUrl(), QStringLiteral("1.0.0"), environment);
  EXPECT_FALSE(CheckForUpdatesViewModel(never).canCheckForUpdates());
}

}  // namespace
}  // namespace tarnwell
