/*
 * Runs the Updater against a real HTTP server on loopback that gives one canned JSON answer per
 * path, so each check goes through the network stack. The UpdaterTest fixture gives every Updater
 * a settings file in its own temporary folder and a clock that reads the fixture's now_. Because
 * of that, settings written by one Updater are read by the next one in the same test, and moving
 * now_ moves time for them. check() builds a fresh Updater, starts one user-driven check and
 * returns the result carried by the first checkFinished signal.
 */
#include "app/updates/updater.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMap>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "tests/support/hang_limit.h"

namespace tarnwell {
namespace {

using Outcome = UpdateCheckResult::Outcome;
using namespace std::chrono_literals;

// One canned reply: serve() writes status and body as an HTTP response, while answer set to false
// makes it count the request and write nothing, so the client waits until its own reply timeout.
struct Route {
  int status = 200;
  QByteArray body;
  bool answer = true;  // false: take the request and never answer
};

// A real HTTP/1.1 server on loopback: one canned answer per path, one request per connection.
class FeedServer : public QObject {
 public:
  // Listens on a port the system picks, which url() reads back; the loop drains every pending
  // connection because one newConnection signal can stand for several, and each socket is its own
  // connection context, so the handler goes when the socket does.
  FeedServer() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
      }
    });
  }

  // A later route for the same path replaces the earlier one, so a test can change or add answers
  // after the fixture's constructor.
  void route(const QByteArray& path, Route answer) { routes_[path] = std::move(answer); }
  [[nodiscard]] QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }
  // Counts request lines read, including those answered with 404 and those left unanswered, so
  // tests can prove whether a check reached the network.
  [[nodiscard]] int requests() const { return requests_; }

 private:
  // Waits until a whole line is buffered and reads only the request line, ignoring headers; the
  // second space-separated token is the path, so "GET /newer HTTP/1.1" looks up "/newer".
  void serve(QTcpSocket* socket) {
    if (!socket->canReadLine()) return;
    const QList<QByteArray> requestLine = socket->readLine().split(' ');
    ++requests_;
    // Any path with no route gets a 404 whose body is "not here".
    const Route answer = routes_.value(requestLine.value(1), Route{404, "not here"});
    if (!answer.answer) return;
    // Content-Length together with Connection: close lets the client end the body at exactly its
    // size.
    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Canned\r\n" +
                  "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QMap<QByteArray, Route> routes_;
  int requests_ = 0;
};

// Registers the shared routes: three versions to compare with our 1.0.0, a path that never
// answers, and a body of 1024 × 1024 = 1,048,576 spaces that must exceed the updater's size limit.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    server_.route("/newer", {200, R"({"version": "1.2.0", "url": "https://example.org/get"})"});
    // The tests expect "1.0" to count as the same version as our "1.0.0", not as an older one.
    server_.route("/same", {200, R"({"version": "1.0", "url": "https://example.org/get"})"});
    server_.route("/older", {200, R"({"version": "0.9.7", "url": "https://example.org/get"})"});
    server_.route("/slow", {200, "", false});
    server_.route("/huge", {200, QByteArray(qsizetype{1024} * 1024, ' ')});
  }

  // A server that answers is given as long as a hang takes; only the silent one meets the limit.
  [[nodiscard]] UpdaterEnvironment environment(
      std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(testing::kHangLimitMs)) {
    // The settings file lives in the fixture's temporary folder, so each test starts with fresh
    // settings, while Updaters built within one test share them.
    UpdaterEnvironment environment;
    environment.settingsFile = settingsDir_.filePath("updater.ini");
    // Captures this rather than a copy of now_, so a later assignment to now_ changes what every
    // clock returns from then on.
    environment.clock = [this] { return now_; };
    environment.replyTimeout = replyTimeout;
    return environment;
  }

  // Runs one user-driven check of `path` and returns its result.
  UpdateCheckResult check(
      const QString& path,
      std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(testing::kHangLimitMs)) {
    // Waits twice the hang limit, longer than the default reply timeout, so the updater reports
    // its own timeout first; if no signal comes, a failed result with a test reason is returned
    // instead of reading an empty spy.
    Updater updater(server_.url(path), "1.0.0", environment(replyTimeout));
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.checkForUpdates();
    if (!finished.wait(2 * testing::kHangLimitMs)) {
      return {Outcome::failed, {}, {}, "test: no answer", false};
    }
    return finished.at(0).at(0).value<UpdateCheckResult>();
  }

  FeedServer server_;
  QTemporaryDir settingsDir_;
  QDateTime now_ = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
};

// A newer feed version yields that version and its page and is marked user-initiated; the same or
// an older version is up to date and carries no download page.
TEST_F(UpdaterTest, ComparesTheFeedVersionWithOurs) {
  const UpdateCheckResult newer = check("/newer");
  EXPECT_EQ(newer.outcome, Outcome::newerAvailable) << newer.errorText.toStdString();
  EXPECT_EQ(newer.version, "1.2.0");
  EXPECT_EQ(newer.downloadPage, QUrl("https://example.org/get"));
  EXPECT_TRUE(newer.userInitiated);

  for (const char* path : {"/same", "/older"}) {
    const UpdateCheckResult result = check(path);
    EXPECT_EQ(result.outcome, Outcome::upToDate) << path << result.errorText.toStdString();
    EXPECT_TRUE(result.downloadPage.isEmpty());
  }
}

// Each bad answer must fail with a reason containing the given text; a case with an empty body
// reuses a fixture route (/huge) or has none at all (/missing gets the server's 404).
TEST_F(UpdaterTest, BadAnswersAreErrorsWithAReason) {
  const struct {
    const char* path;
    QByteArray body;
    const char* reason;
  } cases[] = {
      {"/missing", {}, "HTTP status 404"},
      {"/huge", {}, "larger than 65536 bytes"},
      {"/text", "this is not JSON", "not valid"},
      {"/array", R"(["1.2.0"])", "not a JSON object"},
      {"/number", R"({"version": 2, "url": "https://example.org/get"})", "not a version"},
      {"/letters", R"({"version": "2.0b1", "url": "https://example.org/get"})", "not a version"},
      {"/empty", R"({"version": "", "url": "https://example.org/get"})", "not a version"},
      {"/nourl", R"({"version": "2.0"})", "not a web address"},
      {"/file", R"({"version": "2.0", "url": "file:///etc/passwd"})", "not a web address"},
  };
  for (const auto& c : cases) {
    // An empty body leaves the server's routes alone, so /huge keeps its large body.
    if (!c.body.isEmpty()) server_.route(c.path, {200, c.body});
    const UpdateCheckResult result = check(c.path);
    EXPECT_EQ(result.outcome, Outcome::failed) << c.path;
    EXPECT_TRUE(result.errorText.contains(c.reason))
        << c.path << ": " << result.errorText.toStdString();
  }
  // A server that takes the request and never answers meets the reply's time limit.
  const UpdateCheckResult silent = check("/slow", 300ms);
  EXPECT_EQ(silent.outcome, Outcome::failed);
  EXPECT_TRUE(silent.errorText.contains("did not answer within 0.3 seconds"))
      << silent.errorText.toStdString();
}

// A second call while a check runs must send nothing: the server sees one request, and the flag
// changes exactly twice, first to false and then back to true.
TEST_F(UpdaterTest, NoSecondCheckWhileOneRuns) {
  Updater updater(server_.url("/newer"), "1.0.0", environment());
  QSignalSpy changed(&updater, &Updater::canCheckForUpdatesChanged);
  QSignalSpy finished(&updater, &Updater::checkFinished);
  EXPECT_TRUE(updater.canCheckForUpdates());

  updater.checkForUpdates();
  EXPECT_FALSE(updater.canCheckForUpdates());
  updater.checkForUpdates();  // ignored
  ASSERT_TRUE(finished.wait(testing::kHangLimitMs));
  EXPECT_TRUE(updater.canCheckForUpdates());
  EXPECT_EQ(server_.requests(), 1);
  ASSERT_EQ(changed.size(), 2);
  EXPECT_FALSE(changed.at(0).at(0).toBool());
  EXPECT_TRUE(changed.at(1).at(0).toBool());
}

// With an empty feed URL, neither start() with automatic checks on nor a manual call starts a
// check, the updater reports it cannot check, and no result arrives within 200 ms.
TEST_F(UpdaterTest, AnEmptyFeedUrlNeverChecks) {
  Updater updater(QUrl(), "1.0.0", environment());
  updater.setAutomaticallyChecksForUpdates(true);
  QSignalSpy finished(&updater, &Updater::checkFinished);
  updater.start();
  updater.checkForUpdates();
  EXPECT_FALSE(updater.canCheckForUpdates());
  EXPECT_FALSE(finished.wait(200));
}

// Automatic checks are off in fresh settings, so start() sends nothing; switching them on checks
// at once without user initiation. Later launches built over the same settings file then count
// requests: 23 hours after that check none is sent, 25 hours after, one is sent, and at 26 hours
// none again, since the last check was only an hour before.
TEST_F(UpdaterTest, AutomaticChecksRunAtMostOnceADay) {
  {
    Updater updater(server_.url("/newer"), "1.0.0", environment());
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    updater.start();
    QSignalSpy finished(&updater, &Updater::checkFinished);
    EXPECT_FALSE(finished.wait(200));
    EXPECT_EQ(server_.requests(), 0);

    updater.setAutomaticallyChecksForUpdates(true);  // switching on checks at once
    ASSERT_TRUE(finished.wait(testing::kHangLimitMs));
    EXPECT_FALSE(finished.at(0).at(0).value<UpdateCheckResult>().userInitiated);
    EXPECT_EQ(server_.requests(), 1);
  }
  const struct {
    std::chrono::hours later;
    int requests;
  } launches[] = {{23h, 1}, {25h, 2}, {26h, 2}};
  const QDateTime first = now_;
  for (const auto& launch : launches) {
    // The hours are converted to seconds for addSecs, so 23 h becomes 82,800 s after the first
    // check's instant.
    now_ = first.addSecs(std::chrono::seconds(launch.later).count());
    Updater updater(server_.url("/newer"), "1.0.0", environment());
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());  // kept in the updater's own file
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.start();
    // Waits the full limit only when a new request is expected and otherwise 200 ms, long enough
    // for a wrongful check to show; the count check that follows decides either way.
    finished.wait(server_.requests() < launch.requests ? testing::kHangLimitMs : 200);
    EXPECT_EQ(server_.requests(), launch.requests) << launch.later.count() << " hours later";
  }
}

}  // namespace
}  // namespace tarnwell
