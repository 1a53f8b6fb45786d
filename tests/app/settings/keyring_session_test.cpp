// The settings window in sessions whose keyring cannot serve it: none at all, one that answers
// late, a first login without a keyring, a locked keyring. Each suite runs in a session of its
// own made by tests/support/keyring-session (see CMakeLists.txt); elsewhere it is skipped.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/settings/settings_window.h"
#include "tests/app/settings/settings_world.h"
#include "tests/support/gui_thread_watch.h"
#include "tests/support/pointer.h"
#include "tests/support/screenshot.h"

namespace tarnwell::testing {
namespace {

constexpr const char* kKestrinUnit = "veltrane.tarnwell.kestrin.service";
constexpr int kMonitoringTab = 2;
constexpr int kKeyringAnswerMs = 5000;

// Owns the Secret Service's name on this session's bus and answers every call late with an
// error, as a keyring whose prompt stays open a while and then fails.
class SlowSecretService : public QDBusVirtualObject {
 public:
  explicit SlowSecretService(std::chrono::milliseconds delay) : delay_(delay) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    registered_ = bus.registerService(QStringLiteral("org.freedesktop.secrets")) &&
                  bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), this,
                                            QDBusConnection::SubPath);
  }

  [[nodiscard]] bool registered() const { return registered_; }

  QString introspect(const QString&) const override { return {}; }

  // Called on the bus's own thread: the reply is sent later from the GUI thread.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const auto delay = delay_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [message, connection, delay] {
          QTimer::singleShot(delay, QCoreApplication::instance(), [message, connection] {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                                         QStringLiteral("The keyring did not answer")));
          });
        },
        Qt::QueuedConnection);
    return true;
  }

 private:
  std::chrono::milliseconds delay_;
  bool registered_ = false;
};

class KeyringSession : public ::testing::Test {
 protected:
  explicit KeyringSession(const char* state) : state_(state) {}

  void SetUp() override {
    const char* session = std::getenv("TARNWELL_KEYRING_SESSION");
    if (session == nullptr || state_ != session) {
      GTEST_SKIP() << "runs in a session of its own: ctest -R keyring_session";
    }
  }

  SettingsWindow& window() {
    if (!window_) {
      window_ =
          std::make_unique<SettingsWindow>(world_.dashboard(), world_.updater(), world_.services());
    }
    return *window_;
  }

  void openMonitoringTab() {
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    window().tabs()->setCurrentIndex(kMonitoringTab);
  }

  template <class T>
  T* find(const char* name) {
    T* widget = window().findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(widget) << name;
    return widget;
  }

  // Waits for the red line under the password and returns its text.
  QString keyringError() {
    auto* line = find<QLabel>("keyringError");
    EXPECT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }, kKeyringAnswerMs));
    return line->text();
  }

  void shot(const QString& name) {
    QTest::qWait(100);
    EXPECT_FALSE(saveScreenshot(window(), name).isEmpty()) << name.toStdString();
  }

  // The switch stays on, but no kestrin unit is written or enabled and the row says so.
  void expectOnButNotRegistered() {
    EXPECT_TRUE(find<QCheckBox>("prometheusSwitch")->isChecked());
    EXPECT_EQ(world_.config("prometheusEnabled"), "true");
    EXPECT_FALSE(world_.unitEnabled(kKestrinUnit));
    EXPECT_FALSE(std::filesystem::exists(world_.unitFolder() / kKestrinUnit));
    EXPECT_EQ(find<QLabel>("monitorStatusText")->text(), "Not Running");
  }

  std::string state_;
  SettingsWorld world_;
  std::unique_ptr<SettingsWindow> window_;
};

class NoSecretService : public KeyringSession {
 protected:
  NoSecretService() : KeyringSession("none") {}
};

class SlowSecretServiceSession : public KeyringSession {
 protected:
  SlowSecretServiceSession() : KeyringSession("none") {}
};

class NewKeyring : public KeyringSession {
 protected:
  NewKeyring() : KeyringSession("new") {}
};

class LockedKeyring : public KeyringSession {
 protected:
  LockedKeyring() : KeyringSession("locked") {}
};

TEST_F(NoSecretService, FirstOpenSaysThePasswordIsStoredNowhereAndTheSwitchStaysOff) {
  openMonitoringTab();
  EXPECT_EQ(keyringError(),
            "The password could not be saved in the keyring: no Secret Service answers");
  EXPECT_EQ(world_.config("prometheusUsername").value_or("").size(), 8u);
  shot("settings-monitoring-keyring-absent");

  clickAt(find<QCheckBox>("prometheusSwitch"));
  expectOnButNotRegistered();
  EXPECT_TRUE(world_.logged("Cannot start Prometheus daemon: the password is not in the keyring"));
  EXPECT_TRUE(find<QLabel>("keyringError")->isVisible());
  shot("settings-monitoring-keyring-absent-on");
}

// A switch stored on is not registered again while the password cannot be read.
TEST_F(NoSecretService, AStoredSwitchIsNotRegisteredWhileThePasswordCannotBeRead) {
  world_.setConfig("prometheusUsername", "scraper");
  world_.setConfig("prometheusEnabled", "true");
  openMonitoringTab();
  EXPECT_EQ(keyringError(),
            "The password could not be read from the keyring: no Secret Service answers");
  expectOnButNotRegistered();
}

// The keyring takes its time (a prompt left open): the window is there at once, its event loop
// keeps running, the password field says that it waits, and the switch stored on waits too.
TEST_F(SlowSecretServiceSession, WindowOpensAtOnceAndShowsThatItWaitsForTheKeyring) {
  SlowSecretService service(std::chrono::milliseconds(1000));
  ASSERT_TRUE(service.registered());
  world_.setConfig("prometheusUsername", "scraper");
  world_.setConfig("prometheusEnabled", "true");

  QElapsedTimer clock;
  clock.start();
  openMonitoringTab();
  // A window that waited for the keyring would take both late answers, 2 s, to appear.
  EXPECT_LT(clock.elapsed(), 1000) << "shown without waiting for the keyring";
  const GuiThreadWatch watch;
  auto* password = find<QLineEdit>("prometheusPassword");
  EXPECT_FALSE(password->isEnabled());
  EXPECT_EQ(password->placeholderText(), "Waiting for the keyring…");
  EXPECT_TRUE(find<QLabel>("keyringWaiting")->isVisible());
  EXPECT_TRUE(find<QCheckBox>("prometheusSwitch")->isChecked());
  EXPECT_FALSE(world_.unitEnabled(kKestrinUnit)) << "not registered before the keyring answers";
  shot("settings-monitoring-keyring-waiting");

  EXPECT_EQ(keyringError(),
            "The password could not be read from the keyring: no Secret Service answers");
  const qint64 waited = clock.elapsed();
  EXPECT_GE(waited, 2000) << "the keyring did keep the window waiting";
  // Blocked, the event loop would have stood still for the whole wait.
  EXPECT_LT(watch.longestPauseMs(), waited / 4) << "the GUI thread was blocked";
  EXPECT_FALSE(find<QLabel>("keyringWaiting")->isVisible());
  EXPECT_TRUE(password->isEnabled());
  expectOnButNotRegistered();
  shot("settings-monitoring-keyring-failed");
}

// A first login: no keyring yet, and creating one cannot be asked for.
TEST_F(NewKeyring, TheGeneratedPasswordIsNotStoredAndTheLineSaysWhy) {
  openMonitoringTab();
  EXPECT_EQ(keyringError(),
            "The password could not be saved in the keyring: there is no default keyring");
  clickAt(find<QCheckBox>("prometheusSwitch"));
  expectOnButNotRegistered();
}

// Neither the stored password can be read nor a new one stored; nothing is registered and
// nothing falls back to the config table.
TEST_F(LockedKeyring, ReadAndStoreSayTheKeyringIsLocked) {
  world_.passwordStore = SecretStore::exporterPassword();
  world_.setConfig("prometheusUsername", "scraper");
  world_.setConfig("prometheusEnabled", "true");
  openMonitoringTab();
  EXPECT_EQ(keyringError(),
            "The password could not be read from the keyring: the keyring is locked");
  auto* password = find<QLineEdit>("prometheusPassword");
  EXPECT_TRUE(password->text().isEmpty());

  clickAt(password);
  QTest::keyClicks(password, "n3w-Pass");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return find<QLabel>("keyringError")->text() ==
               "The password could not be saved in the keyring: the keyring is locked";
      },
      kKeyringAnswerMs));
  expectOnButNotRegistered();
  EXPECT_FALSE(world_.config("prometheusPassword")) << "never put in the config table instead";
  shot("settings-monitoring-keyring-locked");
}

}  // namespace
}  // namespace tarnwell::testing
