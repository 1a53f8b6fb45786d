#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <iostream>
#include <optional>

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

  // The outer rectangle of the window titled `title`, its frame included, once it is framed.
  [[nodiscard]] std::optional<QRect> frameOf(const QString& title) const {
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
    return client.adjusted(-extents[0], -extents[2], extents[1], extents[3]);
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

// A laptop screen with a panel along the bottom: the whole main window, title bar and footer
// included, lies in the free area, and keeps a stable place there.
TEST(WindowManagerTest, TheMainWindowFitsAScreenWithAPanel) {
  if (!toolsPresent()) GTEST_SKIP() << "Xvfb, openbox or xdotool missing (scripts/install-deps)";
  testing::TempDir home;
  testing::makeFilledDataFolder(home);
  ManagedDisplay display(home, {1366, 768}, 32);
  ASSERT_TRUE(display.running());
  std::optional<QRect> area;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (area = display.workArea()) && area->height() < 768; },
                              kDeadlineMs));
  EXPECT_EQ(*area, QRect(0, 0, 1366, 736));

  QProcessEnvironment environment = testing::halvaneEnvironment(home);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("DISPLAY"), display.environment().value("DISPLAY"));
  const auto runtime = home / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
  QProcess halvane;
  halvane.setProcessEnvironment(environment);
  halvane.start(QStringLiteral(HALVANE_PATH), {});
  ASSERT_TRUE(halvane.waitForStarted());

  // The window is framed first and fitted after; it counts once two looks agree.
  std::optional<QRect> frame;
  std::optional<QRect> previous;
  const bool settled = QTest::qWaitFor(
      [&] {
        previous = frame;
        frame = display.frameOf(QStringLiteral("Halvane"));
        return frame && previous && *frame == *previous && area->contains(*frame);
      },
      kDeadlineMs);
  halvane.terminate();
  halvane.waitForFinished(10000);
  ASSERT_TRUE(frame.has_value()) << "no framed Halvane window";
  std::cout << "frame " << frame->x() << "," << frame->y() << " " << frame->width() << "x"
            << frame->height() << " in work area " << area->width() << "x" << area->height()
            << "\n";
  EXPECT_TRUE(settled);
  EXPECT_TRUE(area->contains(*frame));
  // Wide enough for the design; only the height gave way to the panel.
  EXPECT_GE(frame->width(), 1024);
}

}  // namespace
}  // namespace tarnwell
