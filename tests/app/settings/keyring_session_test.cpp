// The settings window in sessions whose keyring cannot serve it: none at all, one that answers
// late, a first login without a keyring, a locked keyring. Each suite runs in a session of its
// own made by tests/support/keyring-session (see CMakeLists.txt); elsewhere it is skipped.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/settings/settings_window.h"
#include "tests/app/settings/settings_world.h"
#include "tests/support/gui_thread_watch.h"
#include "tests/support/hang_limit.h"
#include "tests/support/pointer.h"
#include "tests/support/screenshot.h"

namespace tarnwell::testing {
namespace {

constexpr const char* kKestrinUnit = "veltrane.tarnwell.kestrin.service";
constexpr int kMonitoringTab = 2;
// Only a hang takes this long.
constexpr int kHangLimitMs = 60000;

// Owns the Secret Service's name on this session's bus and answers every call with an error,
// as a keyring whose prompt stays open and then fails: calls are held unanswered until
// answer(), so a test sees what the window does while the keyring waits.
class SlowSecretService : public QDBusVirtualObject {
 public:
  SlowSecretService() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    registered_ = bus.registerService(QStringLiteral("org.freedesktop.secrets")) &&
                  bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), this,
                                            QDBusConnection::SubPath);
  }

  [[nodiscard]] bool registered() const { return registered_; }
  // Calls received and not answered yet; GUI thread.
  [[nodiscard]] int held() const { return static_cast<int>(held_.size()); }

  // Answers the held calls, and every later one at once.
  void answer() {
    answering_ = true;
    for (const auto& [message, connection] : held_) fail(message, connection);
    held_.clear();
  }

  QString introspect(const QString&) const override { return {}; }

  // Called on the bus's own thread: the call is held or answered on the GUI thread.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, message, connection] {
          if (answering_) {
            fail(message, connection);
          } else {
            held_.emplace_back(message, connection);
          }
        },
        Qt::QueuedConnection);
    return true;
  }

 private:
  static void fail(const QDBusMessage& message, const QDBusConnection& connection) {
    connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                                             QStringLiteral("The keyring did not answer")));
  }

  bool registered_ = false;
  bool answering_ = false;
  std::vector<std::pair<QDBusMessage, QDBusConnection>> held_;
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window(), testing::kHangLimitMs));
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }, kHangLimitMs));
    return line->text();
  }

  void shot(const QString& name) {
    QTest::qWait(100);
    EXPECT_FALSE(saveScreenshot(window(), name).isEmpty()) << name.toStdString();
  }

  // The password is not in the keyring: the switch springs back off, "false" is stored, no
  // kestrin unit is written or enabled, and the log says why.
  void expectSprangBackOff() {
    EXPECT_FALSE(find<QCheckBox>("prometheusSwitch")->isChecked());
    EXPECT_EQ(world_.config("prometheusEnabled"), "false");
    EXPECT_FALSE(world_.unitEnabled(kKestrinUnit));
    EXPECT_FALSE(std::filesystem::exists(world_.unitFolder() / kKestrinUnit));
    EXPECT_TRUE(
        world_.logged("Cannot start Prometheus daemon: the password is not in the keyring"));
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

TEST_F(NoSecretService, FirstOpenSaysThePasswordIsStoredNowhereAndTheSwitchSpringsBack) {
  openMonitoringTab();
  EXPECT_EQ(keyringError(),
            "The password could not be saved in the keyring: no Secret Service answers");
  EXPECT_EQ(world_.config("prometheusUsername").value_or("").size(), 8u);
  shot("settings-monitoring-keyring-absent");

  clickAt(find<QCheckBox>("prometheusSwitch"));
  expectSprangBackOff();
  EXPECT_TRUE(find<QLabel>("keyringError")->isVisible()) << "the line says why";
  shot("settings-monitoring-keyring-absent-on");
}

// A switch stored on is switched off when the password cannot be read.
TEST_F(NoSecretService, AStoredSwitchSpringsBackWhenThePasswordCannotBeRead) {
  world_.setConfig("prometheusUsername", "scraper");
  world_.setConfig("prometheusEnabled", "true");
  openMonitoringTab();
  EXPECT_EQ(keyringError(),
            "The password could not be read from the keyring: no Secret Service answers");
  expectSprangBackOff();
}

// The keyring takes its time (a prompt left open): the window is there while the keyring still
// holds its call, its event loop keeps turning, the password field says that it waits, and the
// switch stored on waits too; the keyring's failure then switches it off.
TEST_F(SlowSecretServiceSession, WindowOpensAtOnceAndShowsThatItWaitsForTheKeyring) {
  SlowSecretService service;
  ASSERT_TRUE(service.registered());
  world_.setConfig("prometheusUsername", "scraper");
  world_.setConfig("prometheusEnabled", "true");

  openMonitoringTab();
  auto* password = find<QLineEdit>("prometheusPassword");
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.held() > 0; }, kHangLimitMs))
      << "the window asked the keyring";
  // Timers fire while the keyring's answer is held: the GUI thread is not the one waiting.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 20; }, kHangLimitMs));
  EXPECT_GT(service.held(), 0) << "still unanswered";
  EXPECT_TRUE(window().isVisible());
  EXPECT_FALSE(password->isEnabled());
  EXPECT_EQ(password->placeholderText(), "Waiting for the keyring…");
  EXPECT_TRUE(find<QLabel>("keyringWaiting")->isVisible());
  EXPECT_TRUE(find<QCheckBox>("prometheusSwitch")->isChecked());
  EXPECT_FALSE(world_.unitEnabled(kKestrinUnit)) << "not registered before the keyring answers";
  shot("settings-monitoring-keyring-waiting");

  service.answer();
  EXPECT_EQ(keyringError(),
            "The password could not be read from the keyring: no Secret Service answers");
  EXPECT_FALSE(find<QLabel>("keyringWaiting")->isVisible());
  EXPECT_TRUE(password->isEnabled());
  expectSprangBackOff();
  shot("settings-monitoring-keyring-failed");
}

// A first login: no keyring yet, and creating one cannot be asked for.
TEST_F(NewKeyring, TheGeneratedPasswordIsNotStoredAndTheSwitchSpringsBack) {
  openMonitoringTab();
  EXPECT_EQ(keyringError(),
            "The password could not be saved in the keyring: there is no default keyring");
  clickAt(find<QCheckBox>("prometheusSwitch"));
  expectSprangBackOff();
}

// A locked keyring whose prompt is cancelled: neither the stored password can be read nor a new
// one stored. The switch stored on springs back off, so does a switch turned on while a new
// password fails to be stored, and nothing falls back to the config table.
TEST_F(LockedKeyring, ReadAndStoreSayTheKeyringIsLockedAndTheSwitchSpringsBack) {
  world_.passwordStore = SecretStore::exporterPassword();
  world_.setConfig("prometheusUsername", "scraper");
  world_.setConfig("prometheusEnabled", "true");
  openMonitoringTab();
  EXPECT_EQ(keyringError(),
            "The password could not be read from the keyring: the keyring is locked");
  expectSprangBackOff();

  // On again while a new password is being stored: the switch waits for the store, which fails.
  auto* toggle = find<QCheckBox>("prometheusSwitch");
  window().model().prometheusPassword.set("n3w-Pass");
  clickAt(toggle);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return find<QLabel>("keyringError")->text() ==
               "The password could not be saved in the keyring: the keyring is locked";
      },
      kHangLimitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !toggle->isChecked(); }, kHangLimitMs));
  expectSprangBackOff();
  EXPECT_FALSE(world_.config("prometheusPassword")) << "never put in the config table instead";
  shot("settings-monitoring-keyring-locked");
}

}  // namespace
}  // namespace tarnwell::testing
