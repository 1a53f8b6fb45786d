/*
 * Checks how CheckForUpdatesPresenter shows the outcome of an update check: the texts and download
 * button of each answer box, plain text for strings that come from the server, silence on
 * automatic checks unless a newer version exists, a progress box while a real request is pending,
 * and the download button opening the page. The fixture shows a parent window and builds an
 * Updater and a presenter over it; most tests hand results straight to present() and read the box
 * through currentBox, which is null while no answer is shown. One test instead builds its own
 * updater against a local QTcpServer, so that it controls when the answer arrives.
 */
#include "app/updates/check_for_updates_presenter.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include "app/updates/updater.h"
#include "tests/support/hang_limit.h"
#include "tests/support/screenshot.h"
#include "ui/whole_title.h"

namespace tarnwell {
namespace {

using Outcome = UpdateCheckResult::Outcome;

// Takes the addresses the presenter asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  // QDesktopServices calls the handler by the method name given to setUrlHandler, so it must be a
  // slot.
  void open(const QUrl& url) { opened.append(url); }
};

class CheckForUpdatesPresenterTest : public ::testing::Test {
 protected:
  CheckForUpdatesPresenterTest() {
    window_.resize(640, 420);
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_, testing::kHangLimitMs));
  }

  QWidget window_;
  // In each UpdateCheckResult below, the last field is true for a check the user asked for and
  // false for an automatic one.
  Updater updater_{QUrl("http://127.0.0.1:9/feed.json"), "1.0.0"};
  CheckForUpdatesPresenter presenter_{updater_, &window_};
};

TEST_F(CheckForUpdatesPresenterTest, EveryAnswerOfAUserCheckIsShown) {
  // For each outcome: the result fed in, words its main text must hold, words its informative text
  // must hold, and the screenshot name.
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box, testing::kHangLimitMs));
    EXPECT_TRUE(box->text().contains(c.text)) << box->text().toStdString();
    EXPECT_TRUE(box->informativeText().contains(c.details)) << box->informativeText().toStdString();
    // The download button, found by its object name, exists only when a newer version is offered.
    EXPECT_EQ(box->findChild<QPushButton*>("downloadButton") != nullptr,
              c.result.outcome == Outcome::newerAvailable);
    // A message box sizes itself for its texts; its title bar showed "Softwa…Update".
    EXPECT_GE(box->width(), wholeTitleWidth(box->windowTitle())) << c.screenshot;
    EXPECT_FALSE(testing::saveScreenshot(*box, c.screenshot).isEmpty());
  }
  presenter_.currentBox()->close();
}

// The version and the error come from the server: shown as written, no markup, no link.
TEST_F(CheckForUpdatesPresenterTest, AnswersFromTheServerAreShownAsWritten) {
  // A link wrapping a heading; it is fed in once as the offered version and once as the error.
  const QString markup = QStringLiteral("<a href='https://example.invalid/x'><h1>9.9</h1></a>");
  for (const UpdateCheckResult& result :
       {UpdateCheckResult{
            Outcome::newerAvailable, markup, QUrl("https://example.org/get"), {}, true},
        UpdateCheckResult{Outcome::failed, {}, {}, markup, true}}) {
    presenter_.present(result);
    QMessageBox* box = presenter_.currentBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->informativeText().contains(markup)) << box->informativeText().toStdString();
    for (const QLabel* label : box->findChildren<QLabel*>()) {
      // Every label in the box must keep the tags as literal characters and never open a link.
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
      EXPECT_FALSE(label->openExternalLinks()) << label->objectName().toStdString();
    }
  }
  presenter_.currentBox()->close();
}

// A check the user asked for says at once that it runs, for as long as the server keeps its
// answer; the answer (here a failure) replaces that box.
TEST_F(CheckForUpdatesPresenterTest, AUserCheckShowsThatItRunsUntilItsAnswer) {
  QTcpServer server;  // takes the connection and answers only when the test says so
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  UpdaterEnvironment environment;
  // The settings file goes to the temporary folder, and the reply timeout equals the hang limit,
  // so the updater keeps waiting while the test holds back the answer.
  environment.settingsFile = QDir::temp().filePath("presenter-test-updater.ini");
  environment.replyTimeout = std::chrono::milliseconds(testing::kHangLimitMs);
  Updater updater(QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server.serverPort())),
                  "1.0.0", environment);
  CheckForUpdatesPresenter presenter(updater, &window_);
  updater.checkForUpdates();
  // QPointer becomes null once the dialog is deleted, which is how the test later sees it go.
  QPointer<QProgressDialog> checking = presenter.checkingBox();
  ASSERT_NE(checking, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(checking, testing::kHangLimitMs));
  // Waiting for the connection makes sure the request is actually in flight while the box is
  // checked.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return server.hasPendingConnections(); }, testing::kHangLimitMs));
  EXPECT_EQ(checking->labelText(), QStringLiteral("Checking for updates…"));
  // A second check is refused while one is running.
  EXPECT_FALSE(updater.canCheckForUpdates());
  EXPECT_EQ(presenter.currentBox(), nullptr) << "no answer yet";
  // Wide enough for its whole title in a window manager's bold face beside the frame's icon and
  // buttons; at its own size the bar showed "Softwa… Update".
  QFont bold = QApplication::font();
  bold.setBold(true);
  const QFontMetrics title(bold);
  // The needed width is first checked to exceed the bold title text plus four line heights, then
  // the dialog must be at least that wide.
  EXPECT_GT(wholeTitleWidth(checking->windowTitle()),
            title.horizontalAdvance(QStringLiteral("Software Update")) + 4 * title.height());
  EXPECT_GE(checking->width(), wholeTitleWidth(checking->windowTitle()));
  EXPECT_FALSE(testing::saveScreenshot(*checking, "update_checking").isEmpty());

  QTcpSocket* connection = server.nextPendingConnection();
  // The reply is written only after the request line has arrived.
  ASSERT_TRUE(QTest::qWaitFor([&] { return connection->canReadLine(); }, testing::kHangLimitMs));
  // A 503 with an empty body ends the check as a failure; the answer box then appears and the
  // progress box is deleted.
  connection->write("HTTP/1.1 503 Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  connection->disconnectFromHost();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return presenter.currentBox() != nullptr; }, testing::kHangLimitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return checking.isNull(); }, testing::kHangLimitMs));
  EXPECT_TRUE(presenter.currentBox()->text().contains("could not check"));
  EXPECT_TRUE(updater.canCheckForUpdates());
  presenter.currentBox()->close();
}

TEST_F(CheckForUpdatesPresenterTest, AnAutomaticCheckSpeaksOnlyOfANewerVersion) {
  // Automatic checks that find nothing new or fail stay silent; only a newer version opens a box.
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
  // https links go to the catcher instead of a browser.
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  presenter_.present({Outcome::newerAvailable, "1.2.0", QUrl("https://example.org/get"), {}, true});
  QMessageBox* box = presenter_.currentBox();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box, testing::kHangLimitMs));
  auto* download = box->findChild<QPushButton*>("downloadButton");
  ASSERT_NE(download, nullptr);

  const QPoint centre = download->rect().center();
  // The pointer rests on the button before the click, with a short pause after each step for
  // events to be delivered.
  QTest::mouseMove(download, centre);
  QTest::qWait(50);
  QTest::mouseClick(download, Qt::LeftButton, {}, centre);
  QTest::qWait(50);
  // The handler is removed before the catcher, a local, is destroyed.
  QDesktopServices::unsetUrlHandler("https");
  EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl("https://example.org/get")});
  EXPECT_EQ(presenter_.currentBox(), nullptr);  // the box closes with its button
}

}  // namespace
}  // namespace tarnwell

#include "check_for_updates_presenter_test.moc"
