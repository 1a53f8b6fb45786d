#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <iostream>
#include <optional>

#include "platform/zip_writer.h"
#include "tests/app/datasets/dataset_samples.h"
#include "tests/app/support/halvane_home.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

constexpr int kDeadlineMs = 30000;

// An X server of its own on a free display number, with openbox managing it; both end with
// the object. Openbox keeps `panelHeight` pixels at the bottom free, as a panel does.
class ManagedDisplay {
 public:
  ManagedDisplay(const testing::TempDir& home, QSize screen, int panelHeight) {
    server_.start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
         QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
         QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server_.waitForStarted() ||
        !QTest::qWaitFor([&] { return server_.canReadLine(); }, kDeadlineMs)) {
      return;
    }
    display_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine()).trimmed();
    const auto config = home / "openbox-rc.xml";
    testing::writeFile(config,
                       "<?xml version=\"1.0\"?>\n"
                       "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                       "<margins><top>0</top><bottom>" +
                           std::to_string(panelHeight) +
                           "</bottom><left>0</left><right>0</right></margins>\n"
                           "</openbox_config>\n");
    managerArguments_ = {QStringLiteral("--config-file"), QString::fromStdString(config.string()),
                         QStringLiteral("--sm-disable")};
    manager_.setProcessEnvironment(environment());
    startManager();
  }
  ManagedDisplay(const ManagedDisplay&) = delete;
  ManagedDisplay& operator=(const ManagedDisplay&) = delete;
  ~ManagedDisplay() {
    for (QProcess* process : {&manager_, &server_}) {
      process->terminate();
      if (!process->waitForFinished(5000)) process->kill();
      process->waitForFinished();
    }
  }

  [[nodiscard]] QProcessEnvironment environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    return environment;
  }

  // Output of an X tool on this display, or nothing when it failed.
  [[nodiscard]] std::optional<QString> query(const QString& program,
                                             const QStringList& arguments) const {
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
      return std::nullopt;
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
  }

  // The free area the window manager announces (_NET_WORKAREA), once it does. Beside other X
  // servers starting at once, openbox now and then finds the display not yet answering and
  // exits; it is started again until it manages the display.
  [[nodiscard]] std::optional<QRect> workArea() {
    if (manager_.state() == QProcess::NotRunning) startManager();
    const auto numbers = cardinals(
        query(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}));
    if (numbers.size() < 4) return std::nullopt;
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
  }

  // The inner rectangle of the window titled `title` and the frame around it, once it is framed.
  struct Framed {
    QRect client;
    QRect frame;
  };
  [[nodiscard]] std::optional<Framed> windowOf(const QString& title) const {
    const auto ids = query(QStringLiteral("xdotool"),
                           {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
    if (!ids || ids->trimmed().isEmpty()) return std::nullopt;
    const QString id = ids->split(QLatin1Char('\n')).front().trimmed();
    const auto extents =
        cardinals(query(QStringLiteral("xprop"),
                        {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}));
    const auto info = query(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    if (extents.size() != 4 || !info) return std::nullopt;
    auto field = [&](const char* name) {
      const QRegularExpression pattern(QStringLiteral("%1:\\s+(-?\\d+)").arg(name));
      return pattern.match(*info).captured(1).toInt();
    };
    const QRect client(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                       field("Width"), field("Height"));
    return Framed{client, client.adjusted(-extents[0], -extents[2], extents[1], extents[3])};
  }

  // The outer rectangle of the window titled `title`, its frame included, once it is framed.
  [[nodiscard]] std::optional<QRect> frameOf(const QString& title) const {
    const auto framed = windowOf(title);
    if (!framed) return std::nullopt;
    return framed->frame;
  }

  [[nodiscard]] bool running() const { return !display_.isEmpty(); }

 private:
  static QList<int> cardinals(const std::optional<QString>& output) {
    QList<int> numbers;
    if (!output || !output->contains(QLatin1Char('='))) return numbers;
    for (const QString& part : output->section(QLatin1Char('='), 1).split(QLatin1Char(','))) {
      bool ok = false;
      const int number = part.trimmed().toInt(&ok);
      if (ok) numbers << number;
    }
    return numbers;
  }

  void startManager() {
    manager_.start(QStringLiteral("openbox"), managerArguments_);
    manager_.waitForStarted();
  }

  QProcess server_;
  QProcess manager_;
  QStringList managerArguments_;
  QString display_;
};

bool toolsPresent() {
  for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return false;
  }
  return true;
}

// Halvane on `display`, keeping its data and its private folders under `home`.
void startHalvane(QProcess& halvane, const testing::TempDir& home, const ManagedDisplay& display,
                  const QStringList& arguments = {}) {
  QProcessEnvironment environment = testing::halvaneEnvironment(home);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("DISPLAY"), display.environment().value("DISPLAY"));
  const auto runtime = home / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
  halvane.setProcessEnvironment(environment);
  halvane.start(QStringLiteral(HALVANE_PATH), arguments);
}

// The frame of the window titled `title` once it lies in `area` and two looks agree; the last
// frame seen otherwise. A window is framed first and fitted after.
std::optional<QRect> settledFrame(const ManagedDisplay& display, const QString& title,
                                  const QRect& area) {
  std::optional<QRect> frame;
  std::optional<QRect> previous;
  const bool settled = QTest::qWaitFor(
      [&] {
        previous = frame;
        frame = display.frameOf(title);
        return frame && previous && *frame == *previous && area.contains(*frame);
      },
      kDeadlineMs);
  if (frame) {
    if (!settled) std::cout << "(not settled in the free area) ";
    std::cout << title.toStdString() << ": frame " << frame->x() << "," << frame->y() << " "
              << frame->width() << "x" << frame->height() << " in work area " << area.width() << "x"
              << area.height() << "\n";
  }
  return frame;
}

void stop(QProcess& halvane) {
  halvane.terminate();
  if (!halvane.waitForFinished(10000)) halvane.kill();
  halvane.waitForFinished();
}

// A laptop screen with a panel along the bottom; openbox announces its free area.
class WindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { startDisplay(QSize(1366, 768)); }

  void startDisplay(QSize screen) {
    if (!toolsPresent()) GTEST_SKIP() << "Xvfb, openbox or xdotool missing (scripts/install-deps)";
    display_.reset();
    display_.emplace(home_, screen, 32);
    ASSERT_TRUE(display_->running());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (area_ = display_->workArea()) && area_->height() < screen.height(); },
        kDeadlineMs));
    EXPECT_EQ(*area_, QRect(0, 0, screen.width(), screen.height() - 32));
  }

  testing::TempDir home_;
  std::optional<ManagedDisplay> display_;
  std::optional<QRect> area_;
};

// The whole main window, title bar and footer included, lies in the free area, and keeps a
// stable place there.
TEST_F(WindowManagerTest, TheMainWindowFitsAScreenWithAPanel) {
  testing::makeFilledDataFolder(home_);
  QProcess halvane;
  startHalvane(halvane, home_, *display_);
  ASSERT_TRUE(halvane.waitForStarted());
  const auto frame = settledFrame(*display_, QStringLiteral("Halvane"), *area_);
  stop(halvane);
  ASSERT_TRUE(frame.has_value()) << "no framed Halvane window";
  EXPECT_TRUE(area_->contains(*frame));
  // Wide enough for the design; only the height gave way to the panel.
  EXPECT_GE(frame->width(), 1024);
}

// An archive and the settings address named on the command line open their windows while the
// main window is being made; each lies in the free area, title bar included.
TEST_F(WindowManagerTest, ADatasetOpenedAtLaunchFitsTheScreen) {
  testing::makeFilledDataFolder(home_);
  std::filesystem::create_directories(home_ / "collected");
  testing::writeFile(home_ / "collected" / "log.ndjson", testing::datasetSamples().logExport);
  testing::writeFile(home_ / "collected" / "metrics.db", testing::datasetSamples().metricsSnapshot);
  createZipKeepingParent(home_ / "collected", home_ / "Site A.zip");
  QProcess halvane;
  startHalvane(halvane, home_, *display_,
               {QString::fromStdString((home_ / "Site A.zip").string()),
                QStringLiteral("halvane://settings")});
  ASSERT_TRUE(halvane.waitForStarted());
  const auto dataset = settledFrame(*display_, QStringLiteral("Site A"), *area_);
  const auto main = settledFrame(*display_, QStringLiteral("Halvane"), *area_);
  const auto settings = settledFrame(*display_, QStringLiteral("Halvane Settings"), *area_);
  stop(halvane);
  ASSERT_TRUE(dataset.has_value()) << "no framed dataset window";
  ASSERT_TRUE(main.has_value()) << "no framed main window";
  ASSERT_TRUE(settings.has_value()) << "no framed settings window";
  for (const QRect& frame : {*dataset, *main, *settings}) EXPECT_TRUE(area_->contains(frame));
  EXPECT_GE(dataset->width(), 1024);
}

// On a screen with room for it, a first launch (no data, no settings yet) opens the main window
// at its design size, the same every time.
TEST_F(WindowManagerTest, FirstLaunchesOpenAtTheSameSize) {
  startDisplay(QSize(1920, 1080));
  QList<QSize> sizes;
  for (int launch = 0; launch < 4; ++launch) {
    const testing::TempDir home;
    QProcess halvane;
    startHalvane(halvane, home, *display_);
    ASSERT_TRUE(halvane.waitForStarted());
    std::optional<QRect> client;
    settledFrame(*display_, QStringLiteral("Halvane"), *area_);
    // The toolbar comes a moment after the window; a late resize shows by then.
    QTest::qWait(1500);
    if (const auto framed = display_->windowOf(QStringLiteral("Halvane"))) {
      client = framed->client;
    }
    stop(halvane);
    ASSERT_TRUE(client.has_value()) << "launch " << launch;
    sizes << client->size();
  }
  std::cout << "first launches:";
  for (const QSize& size : sizes) std::cout << " " << size.width() << "x" << size.height();
  std::cout << "\n";
  EXPECT_EQ(sizes.count(sizes.front()), sizes.size());
  // The dashboard's 1280 x 800 under the menu bar and the toolbar.
  EXPECT_EQ(sizes.front().width(), 1280);
  EXPECT_GT(sizes.front().height(), 800 + 40);
}

}  // namespace
}  // namespace tarnwell
