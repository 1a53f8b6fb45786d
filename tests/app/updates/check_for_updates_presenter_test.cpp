#include "app/updates/check_for_updates_presenter.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include "app/updates/updater.h"
#include "tests/support/screenshot.h"

namespace tarnwell {
namespace {

using Outcome = UpdateCheckResult::Outcome;

// Takes the addresses the presenter asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.append(url); }
};

class CheckForUpdatesPresenterTest : public ::testing::Test {
 protected:
  CheckForUpdatesPresenterTest() {
    window_.resize(640, 420);
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  QWidget window_;
  Updater updater_{QUrl("http://127.0.0.1:9/feed.json"), "1.0.0"};
  CheckForUpdatesPresenter presenter_{updater_, &window_};
};

TEST_F(CheckForUpdatesPresenterTest, EveryAnswerOfAUserCheckIsShown) {
  const struct {
    UpdateCheckResult result;
    const char* text;
    const char* details;
    const char* screenshot;
  } cases[] = {
      {{Outcome::upToDate, "1.0.0", {}, {}, true}, "up to date", "1.0.0", "update_up_to_date"},
      {{Outcome::newerAvailable, "1.2.0", QUrl("https://example.org/get"), {}, true},
       "new version",
       "1.2.0",
       "update_newer"},
      {{Outcome::failed, {}, {}, "The update server answered with HTTP status 404.", true},
       "could not check",
       "HTTP status 404",
       "update_failed"},
  };
  for (const auto& c : cases) {
    presenter_.present(c.result);
    QMessageBox* box = presenter_.currentBox();
    ASSERT_NE(box, nullptr) << c.screenshot;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_TRUE(box->text().contains(c.text)) << box->text().toStdString();
    EXPECT_TRUE(box->informativeText().contains(c.details)) << box->informativeText().toStdString();
    EXPECT_EQ(box->findChild<QPushButton*>("downloadButton") != nullptr,
              c.result.outcome == Outcome::newerAvailable);
    EXPECT_FALSE(testing::saveScreenshot(*box, c.screenshot).isEmpty());
  }
  presenter_.currentBox()->close();
}

// A check the user asked for says at once that it runs; its answer replaces that box.
TEST_F(CheckForUpdatesPresenterTest, AUserCheckShowsThatItRunsUntilItsAnswer) {
  QTcpServer silent;  // takes the connection and never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  UpdaterEnvironment environment;
  environment.settingsFile = QDir::temp().filePath("presenter-test-updater.ini");
  environment.replyTimeout = std::chrono::milliseconds(500);
  Updater updater(QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(silent.serverPort())),
                  "1.0.0", environment);
  CheckForUpdatesPresenter presenter(updater, &window_);
  updater.checkForUpdates();
  QPointer<QProgressDialog> checking = presenter.checkingBox();
  ASSERT_NE(checking, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(checking));
  EXPECT_EQ(checking->labelText(), QStringLiteral("Checking for updates…"));
  EXPECT_FALSE(updater.canCheckForUpdates());
  EXPECT_FALSE(testing::saveScreenshot(*checking, "update_checking").isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.currentBox() != nullptr; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return checking.isNull(); }));
  EXPECT_TRUE(presenter.currentBox()->text().contains("could not check"));
  presenter.currentBox()->close();
}

TEST_F(CheckForUpdatesPresenterTest, AnAutomaticCheckSpeaksOnlyOfANewerVersion) {
  presenter_.present({Outcome::upToDate, "1.0.0", {}, {}, false});
  EXPECT_EQ(presenter_.currentBox(), nullptr);
  presenter_.present({Outcome::failed, {}, {}, "Host not found", false});
  EXPECT_EQ(presenter_.currentBox(), nullptr);
  presenter_.present(
      {Outcome::newerAvailable, "1.2.0", QUrl("https://example.org/get"), {}, false});
  ASSERT_NE(presenter_.currentBox(), nullptr);
  presenter_.currentBox()->close();
}

TEST_F(CheckForUpdatesPresenterTest, DownloadOpensThePage) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  presenter_.present({Outcome::newerAvailable, "1.2.0", QUrl("https://example.org/get"), {}, true});
  QMessageBox* box = presenter_.currentBox();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
  auto* download = box->findChild<QPushButton*>("downloadButton");
  ASSERT_NE(download, nullptr);

  const QPoint centre = download->rect().center();
  QTest::mouseMove(download, centre);
  QTest::qWait(50);
  QTest::mouseClick(download, Qt::LeftButton, {}, centre);
  QTest::qWait(50);
  QDesktopServices::unsetUrlHandler("https");
  EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl("https://example.org/get")});
  EXPECT_EQ(presenter_.currentBox(), nullptr);  // the box closes with its button
}

}  // namespace
}  // namespace tarnwell

#include "check_for_updates_presenter_test.moc"
