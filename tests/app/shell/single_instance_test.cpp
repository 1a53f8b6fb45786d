/*
 * Tests SingleInstance, which lets one process listen on a local socket and another hand it its
 * arguments, which come out of the listener's argumentsReceived signal. In-process cases cover a
 * hand-over, a refused second listener, a leftover socket file, an oversized message and where the
 * default socket path goes without $XDG_RUNTIME_DIR. Later cases start the real halvane binary
 * with a shared runtime and cache folder: a second process must hand over and exit 0. What the
 * first process then opened is read from the SQLite databases it writes into the cache.
 */
#include "app/shell/single_instance.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <future>
#include <utility>
#include <vector>

#include "tests/app/datasets/dataset_samples.h"
#include "tests/app/support/halvane_home.h"
#include "tests/support/hang_limit.h"
#include "tests/support/raw_zip.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

using std::chrono::milliseconds;

// Instances given the same folder meet at this one path, which is how a hand-over finds its
// listener.
QString socketIn(const testing::TempDir& folder) {
  return QString::fromStdString((folder / "halvane.socket").string());
}

// Hands over from another thread, as a second process would, while this one serves.
bool handOverWhileServing(const SingleInstance& instance, const QStringList& arguments) {
  // handOver runs on its own thread so this thread can keep running Qt's event loop inside
  // qWaitFor, where the listening side accepts and reads.
  auto sent = std::async(std::launch::async, [&] { return instance.handOver(arguments); });
  // A zero wait makes each check return at once, so events keep being processed between checks
  // until kHangLimitMs.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return sent.wait_for(milliseconds(0)) == std::future_status::ready; },
                      testing::kHangLimitMs));
  // Yields handOver's own result; the test treats true as the listener having taken the arguments.
  return sent.get();
}

TEST(SingleInstanceTest, HandsArgumentsToTheListeningProcess) {
  testing::TempDir folder;
  SingleInstance first(socketIn(folder));
  ASSERT_TRUE(first.listen());
  // The spy must exist before the hand-over, or the emission would go unrecorded.
  QSignalSpy received(&first, &SingleInstance::argumentsReceived);

  const SingleInstance second(socketIn(folder));
  // One hand-over gives one emission, with the list unchanged and in its order.
  EXPECT_TRUE(handOverWhileServing(second, {"/home/ana", "halvane://settings", "a.zip"}));
  ASSERT_EQ(received.count(), 1);
  EXPECT_EQ(received.at(0).at(0).toStringList(),
            QStringList({"/home/ana", "halvane://settings", "a.zip"}));

  // The first instance still listens, so a second listen on its path fails.
  EXPECT_FALSE(SingleInstance(socketIn(folder)).listen()) << "one listener at a time";
}

TEST(SingleInstanceTest, NobodyListeningMeansNoHandOver) {
  testing::TempDir folder;
  // Nothing listens on a fresh folder's path; the 200 ms limit keeps the failed attempt short.
  EXPECT_FALSE(SingleInstance(socketIn(folder)).handOver({"/"}, milliseconds(200)));
}

TEST(SingleInstanceTest, ASocketLeftByAnEndedProcessIsReplaced) {
  testing::TempDir folder;
  const std::string path = (folder / "halvane.socket").string();
  // Binding without listen leaves a socket file that refuses every connection, which is what a
  // killed process leaves behind.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most size minus one bytes into the zeroed address keeps sun_path NUL-terminated.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the file stays, nobody listens
  ASSERT_TRUE(std::filesystem::exists(path));

  SingleInstance instance(socketIn(folder));
  // listen has to tell that nobody answers on the old file and take the path over.
  EXPECT_TRUE(instance.listen());
}

TEST(SingleInstanceTest, AnOversizedMessageIsDroppedUnread) {
  testing::TempDir folder;
  SingleInstance instance(socketIn(folder));
  ASSERT_TRUE(instance.listen());
  QSignalSpy received(&instance, &SingleInstance::argumentsReceived);
  QLocalSocket client;
  client.connectToServer(socketIn(folder));
  ASSERT_TRUE(client.waitForConnected(testing::kHangLimitMs));
  // Twice the limit; the listener must close the connection, seen as the client turning
  // Unconnected, without emitting anything.
  client.write(QByteArray(SingleInstance::kMaxMessageBytes * 2, 'x'));
  ASSERT_TRUE(client.waitForBytesWritten(testing::kHangLimitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; },
                              testing::kHangLimitMs));
  EXPECT_EQ(received.count(), 0);
}

// Without $XDG_RUNTIME_DIR the socket must not sit in a shared folder like /tmp, where another
// user could answer in Halvane's place.
TEST(SingleInstanceTest, WithoutARuntimeFolderTheSocketIsInAPrivateFolder) {
  testing::TempDir shared;
  namespace fs = std::filesystem;
  // All permissions plus the sticky bit make this folder look like /tmp.
  fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
  // A null value unsets the variable for this scope.
  const testing::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  const testing::ScopedEnv temporary("TMPDIR", shared.path().c_str());
  // The path must lie inside $TMPDIR but in a subfolder owned by this user with mode 0700, never
  // directly in the shared folder.
  const QString socket = SingleInstance::defaultSocketPath();
  ASSERT_TRUE(socket.startsWith(QString::fromStdString(shared.path().string()) + '/'))
      << socket.toStdString();
  struct stat folder {};
  ASSERT_EQ(::stat(QFileInfo(socket).absolutePath().toLocal8Bit().constData(), &folder), 0);
  EXPECT_EQ(folder.st_uid, ::getuid());
  EXPECT_EQ(folder.st_mode & 0777, 0700U);
}

// The environment of halvane processes that share `home`, its runtime folder "run" (the
// hand-over socket) and its cache folder (the datasets' folders).
QProcessEnvironment sessionIn(const testing::TempDir& home) {
  std::filesystem::create_directories(home / "run");
  // The runtime folder is made owner-only, as a user's runtime folder is.
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  QProcessEnvironment environment = testing::halvaneEnvironment(home);
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "run").string()));
  // The cache is where the datasets' folders appear; shownDatasets reads them from here.
  environment.insert("XDG_CACHE_HOME", QString::fromStdString((home / "cache").string()));
  return environment;
}

std::unique_ptr<QProcess> startHalvane(const QProcessEnvironment& environment,
                                       const QStringList& arguments,
                                       const std::filesystem::path& workingDirectory = {}) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(environment);
  if (!workingDirectory.empty()) {
    process->setWorkingDirectory(QString::fromStdString(workingDirectory.string()));
  }
  process->start(HALVANE_PATH, arguments);
  return process;
}

bool listeningIn(const testing::TempDir& home) {
  QLocalSocket probe;
  probe.connectToServer(QString::fromStdString((home / "run/halvane.socket").string()));
  // A short wait suits the repeated polling in qWaitFor.
  return probe.waitForConnected(100);
}

// Two real processes: a second halvane hands over and ends at once; after the first one ended,
// the next one runs by itself.
TEST(SingleInstanceTest, SecondHalvaneProcessHandsOverAndEnds) {
  testing::TempDir home;
  const QProcessEnvironment environment = sessionIn(home);
  const auto start = [&](const QStringList& arguments) {
    return startHalvane(environment, arguments);
  };
  const auto listening = [&] { return listeningIn(home); };

  // Started with no arguments, the first process becomes the listener.
  auto first = start({});
  ASSERT_TRUE(QTest::qWaitFor(listening, testing::kHangLimitMs))
      << first->readAllStandardError().toStdString();
  // With a settings URL and with nothing at all, a later process must hand over and end normally
  // with code 0.
  for (const QStringList& arguments : {QStringList{"halvane://settings"}, QStringList{}}) {
    auto second = start(arguments);
    ASSERT_TRUE(second->waitForFinished(testing::kHangLimitMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
  }
  EXPECT_EQ(first->state(), QProcess::Running);

  // A kill gives the process no chance to remove its socket file.
  first->kill();
  ASSERT_TRUE(first->waitForFinished(testing::kHangLimitMs));
  auto next = start({});
  // Still running after 1.5 s shows it did not hand over and exit.
  EXPECT_FALSE(next->waitForFinished(1500)) << "runs by itself over the old socket file";
  EXPECT_TRUE(QTest::qWaitFor(listening, testing::kHangLimitMs));
  next->kill();
  next->waitForFinished(testing::kHangLimitMs);
}

// The datasets a halvane process showed: of each dataset folder in its cache, whether its
// temporary databases hold log rows and metrics rows; empty while one is still being built.
std::vector<std::pair<bool, bool>> shownDatasets(const testing::TempDir& home) {
  std::vector<std::pair<bool, bool>> shown;
  const std::filesystem::path folder = home / "cache/Tarnwell/tmp";
  std::error_code missing;
  // The error_code form gives an empty loop, not an exception, while the cache folder does not
  // exist yet.
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
    try {
      SQLite::Database logs((entry.path() / "logs.db").string(), SQLite::OPEN_READONLY);
      SQLite::Database metrics((entry.path() / "metrics.db").string(), SQLite::OPEN_READONLY);
      shown.emplace_back(logs.execAndGet("SELECT COUNT(*) FROM log_entries").getInt() > 0,
                         metrics.execAndGet("SELECT COUNT(*) FROM ZMETRIC").getInt() > 0);
    } catch (const SQLite::Exception&) {
      // A database or table not there yet means a dataset is still being built; the empty answer
      // lets the caller keep waiting.
      return {};
    }
  }
  return shown;
}

// A relative name with a colon is a file in the folder the command ran in, for the first halvane
// and for a later one that hands it to the first, which runs in another folder holding a file of
// the name a URL reading would give ("rel.zip").
TEST(SingleInstanceTest, RelativeNamesWithAColonOpenTheLaunchingFoldersFiles) {
  testing::TempDir home;
  const QProcessEnvironment environment = sessionIn(home);
  const std::filesystem::path first = home / "first";
  const std::filesystem::path later = home / "later";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(later);
  // The two kinds of archive tell apart which file was opened: a metrics-only one shows as {false,
  // true}, the logs-only rel.zip as {true, false}.
  const std::vector<testing::RawZipEntry> metricsOnly = {
      {"metrics.db", testing::datasetSamples().metricsSnapshot}};
  testing::writeRawZip(first / "tag:2024.zip", metricsOnly);
  testing::writeRawZip(later / "file:rel.zip", metricsOnly);
  // Reading "file:rel.zip" as a URL would resolve to this logs-only file in the first process's
  // folder and add a {true, false} entry.
  testing::writeRawZip(first / "rel.zip", {{"log.ndjson", testing::datasetSamples().logExport}});
  const std::vector<std::pair<bool, bool>> metricsShown = {{false, true}};

  // The first process runs in `first`, so "tag:2024.zip" must be found there.
  auto running = startHalvane(environment, {"tag:2024.zip"}, first);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return shownDatasets(home) == metricsShown; }, testing::kHangLimitMs))
      << running->readAllStandardError().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return listeningIn(home); }, testing::kHangLimitMs));

  // Started in `later`, the process hands over and exits; only the path it sends can point back to
  // `later`.
  auto second = startHalvane(environment, {"file:rel.zip"}, later);
  ASSERT_TRUE(second->waitForFinished(testing::kHangLimitMs));
  EXPECT_EQ(second->exitCode(), 0);
  // A second metrics-only dataset proves the file from `later` was opened.
  const std::vector<std::pair<bool, bool>> twice = {{false, true}, {false, true}};
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownDatasets(home) == twice; }, testing::kHangLimitMs))
      << "the running halvane did not open the later one's file:rel.zip";
  EXPECT_EQ(running->state(), QProcess::Running);
  running->kill();
  running->waitForFinished(testing::kHangLimitMs);
}

}  // namespace
}  // namespace tarnwell
