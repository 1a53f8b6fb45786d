// The exporter as a user sets it up: switched on in the settings window, its registered unit's
// command run for real, scraped with the credentials the window shows. Uses the session's real
// keyring item that kestrin reads, so this program runs alone.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/settings/settings_window.h"
#include "tests/app/settings/settings_world.h"
#include "tests/support/background_process.h"
#include "tests/support/hang_limit.h"
#include "tests/support/pointer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/socket_client.h"

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kMetricFamilies = 13;

void retype(QLineEdit* field, const QString& text) {
  clickAt(field);
  field->selectAll();
  QTest::keyClicks(field, text);
}

// The ExecStart command of a unit file, split into words; the program is double-quoted.
std::vector<std::string> execStart(const fs::path& unit) {
  std::ifstream in(unit);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch parts;
    if (std::regex_match(line, parts, std::regex(R"re(ExecStart="([^"]*)"(.*))re"))) {
      std::vector<std::string> argv{parts[1].str()};
      std::istringstream rest(parts[2].str());
      for (std::string word; rest >> word;) argv.push_back(word);
      return argv;
    }
  }
  return {};
}

std::string scrape(uint16_t port, const QString& user, const QString& password) {
  const QByteArray token = (user + QLatin1Char(':') + password).toUtf8().toBase64();
  return RawClient::exchange(port, "GET /metrics HTTP/1.1\r\nAuthorization: Basic " +
                                       token.toStdString() + "\r\nConnection: close\r\n\r\n");
}

int familyCount(const std::string& response) {
  int count = 0;
  for (size_t at = response.find("# TYPE "); at != std::string::npos;
       at = response.find("# TYPE ", at + 1)) {
    ++count;
  }
  return count;
}

TEST(ExporterEndToEnd, TheWindowsCredentialsScrapeTheRegisteredDaemon) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "needs the test session's D-Bus and keyring (scripts/run-tests)";
  }
  SettingsWorld world;
  world.passwordStore = SecretStore::exporterPassword();
  world.programDirectory = fs::path(KESTRIN_BINARY).parent_path();
  // kestrin finds the data folder under XDG_DATA_HOME, as every program of the system does.
  const ScopedEnv dataHome("XDG_DATA_HOME", world.env().file("data").c_str());

  SettingsWindow window(world.dashboard(), world.updater(), world.services());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testing::kHangLimitMs));
  window.tabs()->setCurrentIndex(2);
  clickAt(window.findChild<QCheckBox*>("prometheusSwitch"));
  const uint16_t port = freePort();
  auto* portField = window.findChild<QLineEdit*>("prometheusPort");
  retype(portField, QString::number(port));
  clickAt(window.findChild<QToolButton*>("revealPassword"));
  const QString user = window.findChild<QLineEdit*>("prometheusUsername")->text();
  auto* passwordField = window.findChild<QLineEdit*>("prometheusPassword");
  const QString password = passwordField->text();
  ASSERT_EQ(user.size(), 8);
  ASSERT_EQ(password.size(), 8);
  ASSERT_TRUE(SettingsWorld::keyringSettled(window.model()));

  const auto argv = execStart(world.unitFolder() / "veltrane.tarnwell.kestrin.service");
  ASSERT_EQ(argv, (std::vector<std::string>{KESTRIN_BINARY, "--daemon"}));
  {
    BackgroundProcess daemon(argv);
    ASSERT_EQ(daemon.firstErrorLine(),
              "Prometheus endpoint listening on port " + std::to_string(port) + "\n");
    const std::string response = scrape(port, user, password);
    ASSERT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
    EXPECT_EQ(familyCount(response), kMetricFamilies) << response;
  }

  retype(passwordField, QStringLiteral("Changed-9"));
  ASSERT_TRUE(SettingsWorld::keyringSettled(window.model()));
  BackgroundProcess restarted(argv);
  ASSERT_EQ(restarted.firstErrorLine(),
            "Prometheus endpoint listening on port " + std::to_string(port) + "\n");
  EXPECT_TRUE(scrape(port, user, password).starts_with("HTTP/1.1 401")) << "the old password";
  EXPECT_TRUE(scrape(port, user, QStringLiteral("Changed-9")).starts_with("HTTP/1.1 200 OK"));

  for (const LogRecord& record : world.env().log().records()) {
    EXPECT_EQ(record.message.find(password.toStdString()), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("Changed-9"), std::string::npos) << record.message;
  }
}

}  // namespace
}  // namespace tarnwell::testing
