#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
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
  ManagedDisplay(const testing::TempDir& home, QSize screen, int panelHeight)
      : framebuffer_(home / "framebuffer") {
    std::filesystem::create_directories(framebuffer_);
    // The server keeps its screen memory in a file there: what a user would see, read with no
    // X client in between.
    server_.start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
         QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-fbdir"),
         QString::fromStdString(framebuffer_.string())});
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

  // The inner rectangle of the window titled `title` and the frame around it, once it is framed;
  // with `dialogOnly`, of a dialog with that title.
  struct Framed {
    QRect client;
    QRect frame;
  };
  [[nodiscard]] std::optional<Framed> windowOf(const QString& title,
                                               bool dialogOnly = false) const {
    const auto ids = query(QStringLiteral("xdotool"),
                           {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
    if (!ids) return std::nullopt;
    QString id;
    for (const QString& candidate : ids->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      if (!dialogOnly || isDialog(candidate)) {
        id = candidate.trimmed();
        break;
      }
    }
    if (id.isEmpty()) return std::nullopt;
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

  // The screen as the server holds it (an XWD dump the server keeps current), or a null image.
  [[nodiscard]] QImage screen() const {
    QFile dump(QString::fromStdString((framebuffer_ / "Xvfb_screen0").string()));
    if (!dump.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = dump.readAll();
    // The header is big-endian 32-bit fields; the colour map entries are 12 bytes each.
    constexpr qsizetype kHeaderSize = 0, kWidth = 4, kHeight = 5, kBitsPerPixel = 11,
                        kBytesPerLine = 12, kColours = 19, kFields = 25, kFieldBytes = 4;
    if (bytes.size() < kFields * kFieldBytes) return {};
    auto field = [&](qsizetype index) {
      return qFromBigEndian<quint32>(bytes.constData() + index * kFieldBytes);
    };
    const qsizetype start = field(kHeaderSize) + qsizetype{field(kColours)} * 12;
    const auto width = static_cast<int>(field(kWidth));
    const auto height = static_cast<int>(field(kHeight));
    const auto bytesPerLine = static_cast<qsizetype>(field(kBytesPerLine));
    if (field(kBitsPerPixel) != 32 || bytes.size() < start + bytesPerLine * height) return {};
    return QImage(reinterpret_cast<const uchar*>(bytes.constData() + start), width, height,
                  bytesPerLine, QImage::Format_RGB32)
        .copy();
  }

  // The outer rectangle of the window titled `title`, its frame included, once it is framed.
  [[nodiscard]] std::optional<QRect> frameOf(const QString& title) const {
    const auto framed = windowOf(title);
    if (!framed) return std::nullopt;
    return framed->frame;
  }

  [[nodiscard]] bool running() const { return !display_.isEmpty(); }

 private:
  [[nodiscard]] bool isDialog(const QString& id) const {
    const auto type = query(QStringLiteral("xprop"),
                            {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")});
    return type && type->contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"));
  }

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

  std::filesystem::path framebuffer_;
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

// The screen once two looks half a second apart agree, or a null image.
QImage settledScreen(const ManagedDisplay& display) {
  QImage previous;
  QImage current;
  const bool settled = QTest::qWaitFor(
      [&] {
        previous = current;
        QTest::qWait(500);
        current = display.screen();
        return !current.isNull() && current == previous;
      },
      kDeadlineMs);
  return settled ? current : QImage();
}

// Percentages of a window's area on the screen: in its corner's colour, and as it was before
// the window came.
struct Coverage {
  qsizetype flat = 100;
  qsizetype unchanged = 100;

  // A window's own painting is neither one flat colour (black, or a bare background) nor mostly
  // what lay beneath.
  [[nodiscard]] bool painted() const { return flat < 99 && unchanged < 50; }
};

Coverage coverageOf(const QImage& shown, const QImage& beneath) {
  qsizetype flat = 0;
  qsizetype unchanged = 0;
  const QRgb corner = shown.pixel(0, 0);
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      flat += shown.pixel(x, y) == corner ? 1 : 0;
      unchanged += shown.pixel(x, y) == beneath.pixel(x, y) ? 1 : 0;
    }
  }
  const qsizetype all = qsizetype{shown.width()} * shown.height();
  return {flat * 100 / all, unchanged * 100 / all};
}

// A dataset archive under `home` holding the sample export and snapshot in a folder.
std::filesystem::path writeSampleArchive(const testing::TempDir& home, const std::string& name) {
  const auto folder = home / "collected";
  std::filesystem::create_directories(folder);
  testing::writeFile(folder / "log.ndjson", testing::datasetSamples().logExport);
  testing::writeFile(folder / "metrics.db", testing::datasetSamples().metricsSnapshot);
  auto archive = home / (name + ".zip");
  createZipKeepingParent(folder, archive);
  return archive;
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
  const auto archive = writeSampleArchive(home_, "Site A");
  QProcess halvane;
  startHalvane(halvane, home_, *display_,
               {QString::fromStdString(archive.string()), QStringLiteral("halvane://settings")});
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

// A broken archive handed to the running Halvane while a dataset window is open is refused in a
// box painted on the screen itself: read from the server's screen memory, as a user sees it, not
// through an X client that may compose windows on its own.
TEST_F(WindowManagerTest, ARefusalHandedToTheRunningInstanceIsPaintedOnScreen) {
  testing::makeFilledDataFolder(home_);
  const auto archive = writeSampleArchive(home_, "Site A");
  testing::writeFile(home_ / "broken.zip", "not a zip archive");
  QProcess halvane;
  startHalvane(halvane, home_, *display_, {QString::fromStdString(archive.string())});
  ASSERT_TRUE(halvane.waitForStarted());
  ASSERT_TRUE(settledFrame(*display_, QStringLiteral("Site A"), *area_).has_value());
  const QImage before = settledScreen(*display_);
  ASSERT_FALSE(before.isNull()) << "the screen never settled";

  QProcess second;
  startHalvane(second, home_, *display_, {QString::fromStdString((home_ / "broken.zip").string())});
  EXPECT_TRUE(second.waitForFinished(kDeadlineMs));
  std::optional<ManagedDisplay::Framed> box;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (box = display_->windowOf(QStringLiteral("Halvane"), true)).has_value(); },
      kDeadlineMs))
      << "no refusal box";
  QImage shown;
  Coverage coverage;
  const bool painted = QTest::qWaitFor(
      [&] {
        shown = display_->screen().copy(box->client);
        if (!shown.isNull()) coverage = coverageOf(shown, before.copy(box->client));
        return coverage.painted();
      },
      kDeadlineMs);
  stop(halvane);
  std::cout << "refusal box: " << coverage.flat << "% in its corner's colour, "
            << coverage.unchanged << "% as before it\n";
  const QString saved = QStringLiteral(TARNWELL_SCREENSHOT_DIR "/refusal-box-on-screen.png");
  QDir().mkpath(QStringLiteral(TARNWELL_SCREENSHOT_DIR));
  EXPECT_TRUE(shown.save(saved));
  EXPECT_TRUE(painted) << "the box's area stayed flat or showed what lay beneath: "
                       << saved.toStdString();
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
