#include "app/settings/settings_model.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QObject>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "tests/app/settings/settings_world.h"

namespace tarnwell::testing {
namespace {

TEST(SettingsLoader, ImportIntervalTable) {
  struct Case {
    std::optional<std::string> stored;
    int shown;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"60", 60, "60"}, {"15", 15, "15"},   {std::nullopt, 60, std::nullopt},
      {"", 60, ""},     {"abc", 60, "abc"}, {"2", 60, "60"},
      {"1", 60, "60"},  {"24", 60, "60"},   {"45", 30, "30"},
      {"25", 30, "30"}, {"100", 60, "60"},  {"0", 5, "5"},
      {"-3", 5, "5"},
  };
  for (const Case& c : cases) {
    SettingsWorld world;
    world.setConfig("importInterval", c.stored);
    world.settings().load();
    EXPECT_EQ(world.settings().importInterval.value(), c.shown) << c.stored.value_or("<none>");
    EXPECT_EQ(world.config("importInterval"), c.after) << c.stored.value_or("<none>");
  }
}

TEST(SettingsLoader, GeneratesCredentialsOnceWhenNoUserNameIsStored) {
  SettingsWorld world;
  SettingsModel& settings = world.settings();
  settings.load();
  ASSERT_TRUE(world.keyringSettled());
  const auto username = world.config("prometheusUsername");
  const auto password = world.password().read();
  ASSERT_TRUE(username && password);
  for (const std::string& text : {*username, *password}) {
    EXPECT_EQ(text.size(), 8u);
    EXPECT_EQ(text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "0123456789"),
              std::string::npos);
  }
  EXPECT_EQ(settings.prometheusUsername.value().toStdString(), *username);
  EXPECT_EQ(settings.prometheusPassword.value().toStdString(), *password);
  EXPECT_FALSE(world.config("prometheusPassword"));

  settings.load();
  ASSERT_TRUE(world.keyringSettled());
  EXPECT_EQ(world.config("prometheusUsername"), username);
  EXPECT_EQ(world.password().read(), password);
  EXPECT_EQ(settings.prometheusPassword.value().toStdString(), *password);
}

// Kept empty, the user name would hold the exporter switch off for good.
TEST(SettingsLoader, EmptyStoredUserNameIsGeneratedAnew) {
  SettingsWorld world;
  world.setConfig("prometheusUsername", "");
  world.password().store("old-one");
  world.settings().load();
  ASSERT_TRUE(world.keyringSettled());
  const auto username = world.config("prometheusUsername");
  ASSERT_TRUE(username);
  EXPECT_EQ(username->size(), 8u);
  EXPECT_EQ(world.settings().prometheusUsername.value().toStdString(), *username);
  const auto password = world.password().read();
  ASSERT_TRUE(password);
  EXPECT_EQ(password->size(), 8u);
  EXPECT_EQ(world.settings().prometheusPassword.value().toStdString(), *password);
}

TEST(SettingsLoader, MovesTheLegacyPasswordRowIntoTheSecretStore) {
  SettingsWorld world;
  world.setConfig("prometheusUsername", "scraper");
  world.setConfig("prometheusPassword", "old-secret");
  world.settings().load();
  ASSERT_TRUE(world.keyringSettled());
  EXPECT_EQ(world.password().read(), "old-secret");
  EXPECT_FALSE(world.config("prometheusPassword"));
  EXPECT_EQ(world.settings().prometheusPassword.value(), "old-secret");

  world.setConfig("prometheusPassword", "older-secret");
  world.settings().load();
  ASSERT_TRUE(world.keyringSettled());
  EXPECT_EQ(world.password().read(), "old-secret") << "an existing item wins over the row";
  EXPECT_FALSE(world.config("prometheusPassword"));
  for (const std::string& line : world.logged()) {
    EXPECT_EQ(line.find("old-secret"), std::string::npos) << line;
  }
}

TEST(SettingsLoader, ThresholdsWrittenBackOnlyWhenTheyChange) {
  SettingsWorld world;
  world.setConfig("pressureWarning", "60.5");
  world.setConfig("throughputWarning", "0.60");
  world.setConfig("linkSpeedGbps", "10.0");
  world.setConfig("throughputCritical", std::nullopt);
  QSignalSpy posts(&WarningThresholdsNotifier::instance(),
                   &WarningThresholdsNotifier::warningThresholdsChanged);
  world.settings().load();
  EXPECT_EQ(world.config("pressureWarning"), "60");
  EXPECT_EQ(world.config("throughputWarning"), "0.60") << "0.6 equals the value held before";
  EXPECT_EQ(world.config("throughputCritical"), "9.0");
  EXPECT_FALSE(world.config("pressureCritical"));
  EXPECT_EQ(posts.count(), 2);
}

TEST(SettingsLoader, MissingThroughputLevelsFollowTheLinkSpeed) {
  SettingsWorld world;
  world.setConfig("linkSpeedGbps", "10.0");
  world.settings().load();
  EXPECT_EQ(world.config("throughputWarning"), "6.0");
  EXPECT_EQ(world.config("throughputCritical"), "9.0");
}

// Bad stored texts neither stop the window nor get replaced by texts nobody asked for.
TEST(SettingsLoader, BadStoredValuesKeepTheWindowUsable) {
  struct Case {
    const char* key;
    const char* stored;
    const char* after;
  };
  const Case cases[] = {
      {"pressureWarning", "nan", "nan"},     {"pressureCritical", "1e999", "1e999"},
      {"pressureWarning", "1e300", "1e300"}, {"throughputWarning", "-inf", "-inf"},
      {"pressureWarning", "abc", "abc"},     {"linkSpeedGbps", "-5", "-5"},
      {"linkSpeedGbps", "nan", "nan"},       {"linkSpeedGbps", "0", "0"},
      {"prometheusPort", "80a", "80"},       {"prometheusPort", "", "9120"},
  };
  for (const Case& c : cases) {
    SettingsWorld world;
    world.setConfig(c.key, c.stored);
    world.settings().load();
    EXPECT_EQ(world.config(c.key), c.after) << c.key << "=" << c.stored;
    EXPECT_GT(world.settings().linkSpeedGbps.value(), 0) << c.key << "=" << c.stored;
  }
}

TEST(WarningsRules, DraggingTheWarningPastCriticalPushesItAndPostsAfterTheWrites) {
  SettingsWorld world;
  SettingsModel& settings = world.settings();
  settings.load();
  settings.pressureCritical.set(80);
  std::vector<std::pair<std::string, std::string>> seen;
  QObject context;
  QObject::connect(&WarningThresholdsNotifier::instance(),
                   &WarningThresholdsNotifier::warningThresholdsChanged, &context, [&] {
                     seen.emplace_back(world.config("pressureWarning").value_or("-"),
                                       world.config("pressureCritical").value_or("-"));
                   });
  settings.pressureWarning.set(80);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_pair(std::string("80"), std::string("80")));
  EXPECT_EQ(settings.pressureCritical.value(), 80) << "equal levels are left alone";
  settings.pressureWarning.set(100);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], std::make_pair(std::string("100"), std::string("100")));
  EXPECT_EQ(seen[2], seen[1]);
  EXPECT_EQ(settings.pressureCritical.value(), 100);
}

TEST(WarningsRules, PushesInBothDirectionsForBothPairs) {
  SettingsWorld world;
  SettingsModel& settings = world.settings();
  settings.load();
  settings.pressureCritical.set(40);
  EXPECT_EQ(world.config("pressureWarning"), "40");
  EXPECT_EQ(world.config("pressureCritical"), "40");
  settings.throughputWarning.set(0.8);
  settings.throughputCritical.set(0.3);
  EXPECT_EQ(world.config("throughputWarning"), "0.3");
  EXPECT_EQ(world.config("throughputCritical"), "0.3");
  settings.throughputWarning.set(0.7);
  EXPECT_EQ(world.config("throughputCritical"), "0.7");
}

TEST(WarningsRules, SwitchesWriteAndPostAndKeepTheLevels) {
  SettingsWorld world;
  SettingsModel& settings = world.settings();
  settings.load();
  QSignalSpy posts(&WarningThresholdsNotifier::instance(),
                   &WarningThresholdsNotifier::warningThresholdsChanged);
  settings.pressureEnabled.set(false);
  settings.throughputEnabled.set(false);
  EXPECT_EQ(world.config("pressureEnabled"), "false");
  EXPECT_EQ(world.config("throughputEnabled"), "false");
  EXPECT_EQ(posts.count(), 2);
  EXPECT_FALSE(world.config("pressureWarning")) << "the level rows are not touched";
  EXPECT_FALSE(world.dashboard().pressureEnabled()) << "the open dashboard follows at once";
  settings.pressureWarning.set(80);
  EXPECT_EQ(world.dashboard().pressureWarning(), 80);
}

TEST(MonitoringRules, PortEditsAreCleanedAndStored) {
  SettingsWorld world;
  SettingsModel& settings = world.settings();
  settings.load();
  struct Case {
    QString typed;
    const char* stored;
  };
  const Case cases[] = {{"8080", "8080"},   {"80a", "80"}, {"0", "1"},
                        {"99999", "65535"}, {"", "9120"},  {QString(30, u'7'), "9120"}};
  for (const Case& c : cases) {
    settings.prometheusPort.set(c.typed);
    EXPECT_EQ(settings.prometheusPort.value(), c.stored) << c.typed.toStdString();
    EXPECT_EQ(world.config("prometheusPort"), c.stored) << c.typed.toStdString();
  }
  EXPECT_EQ(settings.prometheusEndpointAddress(), "http://localhost:9120/metrics");
}

TEST(MonitoringRules, PasswordGoesOnlyToTheSecretStore) {
  SettingsWorld world;
  SettingsModel& settings = world.settings();
  settings.load();
  ASSERT_TRUE(world.keyringSettled());
  settings.prometheusPassword.set("typed-Pa55");
  ASSERT_TRUE(world.keyringSettled());
  EXPECT_EQ(world.password().read(), "typed-Pa55");
  world.db().logsPool().read([](SQLite::Database& db) {
    SQLite::Statement rows(db, "SELECT key, value FROM config");
    while (rows.executeStep()) {
      EXPECT_EQ(rows.getColumn(1).getString().find("typed-Pa55"), std::string::npos)
          << rows.getColumn(0).getString();
    }
  });
  for (const LogRecord& record : world.env().log().records()) {
    EXPECT_EQ(record.message.find("typed-Pa55"), std::string::npos) << record.message;
  }
  settings.passwordRevealed.set(true);
  settings.load();
  EXPECT_FALSE(settings.passwordRevealed.value());
  ASSERT_TRUE(world.keyringSettled());
  EXPECT_EQ(settings.prometheusPassword.value(), "typed-Pa55");
}

TEST(MonitoringRules, NagiosSwitchAndCopiedReset) {
  SettingsWorld world;
  world.copiedResetDelay = std::chrono::milliseconds(100);
  SettingsModel& settings = world.settings();
  settings.load();
  settings.nagiosEnabled.set(true);
  EXPECT_EQ(world.config("nagiosEnabled"), "true");
  settings.copyNagiosPath();
  EXPECT_TRUE(settings.nagiosCopied.value());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), settings.nagiosBinaryPath());
  EXPECT_TRUE(waitFor([&] { return !settings.nagiosCopied.value(); }));
}

TEST(MonitoringRules, ExporterSwitchNeedsBothCredentials) {
  SettingsWorld world;
  SettingsModel& settings = world.settings();
  settings.load();
  ASSERT_TRUE(world.keyringSettled());
  settings.prometheusUsername.set("");
  settings.prometheusEnabled.set(true);
  EXPECT_FALSE(settings.prometheusEnabled.value()) << "the switch springs back";
  EXPECT_EQ(world.config("prometheusEnabled"), "false");
  EXPECT_FALSE(std::filesystem::exists(world.unitFolder() / "veltrane.tarnwell.kestrin.service"));
  EXPECT_FALSE(world.unitEnabled("veltrane.tarnwell.kestrin.service"));
  const auto lines = world.logged();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "Cannot start Prometheus daemon: credentials not set"),
      lines.end());

  settings.prometheusUsername.set("scraper");
  settings.prometheusPassword.set("pw");
  settings.prometheusEnabled.set(true);
  EXPECT_EQ(world.config("prometheusEnabled"), "true");
  EXPECT_FALSE(world.unitEnabled("veltrane.tarnwell.kestrin.service"))
      << "registered only once the keyring holds the password";
  ASSERT_TRUE(world.keyringSettled());
  EXPECT_EQ(world.password().read(), "pw");
  EXPECT_TRUE(world.unitEnabled("veltrane.tarnwell.kestrin.service"));
  EXPECT_EQ(settings.monitorStatus.value(), LaunchAgentStatus::enabled);

  settings.prometheusEnabled.set(false);
  EXPECT_EQ(world.config("prometheusEnabled"), "false");
  EXPECT_FALSE(std::filesystem::exists(world.unitFolder() / "veltrane.tarnwell.kestrin.service"));
  EXPECT_EQ(settings.monitorStatus.value(), LaunchAgentStatus::notRegistered);
}

// A stored "true" turns the switch on at load, which registers the agent again; a failure is
// only logged and leaves the switch on.
TEST(MonitoringRules, LoadingAnEnabledExporterRegistersItAgain) {
  SettingsWorld world;
  world.setConfig("prometheusEnabled", "true");
  world.failSystemctl("enable", "Access denied");
  SettingsModel& settings = world.settings();
  settings.load();
  ASSERT_TRUE(world.keyringSettled());
  EXPECT_TRUE(settings.prometheusEnabled.value());
  EXPECT_EQ(settings.monitorStatus.value(), LaunchAgentStatus::notRegistered);
  const auto lines = world.logged();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "Failed to register monitor agent: Access denied"),
      lines.end());

  // The next appearance finds the switch already on: no change, so no new attempt.
  world.failSystemctl("enable", std::nullopt);
  settings.load();
  ASSERT_TRUE(world.keyringSettled());
  EXPECT_FALSE(world.unitEnabled("veltrane.tarnwell.kestrin.service"));
  EXPECT_EQ(world.config("prometheusEnabled"), "true");
}

TEST(GeneralRules, EnableFailingThenSucceeding) {
  SettingsWorld world;
  SettingsModel& settings = world.settings();
  settings.load();
  world.failSystemctl("enable", "Unit refused");
  settings.enableHelper();
  EXPECT_EQ(settings.helperError.value(), "Could not enable helper: Unit refused");
  EXPECT_EQ(settings.helperStatus.value(), LaunchAgentStatus::notRegistered);

  world.failSystemctl("enable", std::nullopt);
  settings.enableHelper();
  EXPECT_FALSE(settings.helperError.value());
  EXPECT_EQ(settings.helperStatus.value(), LaunchAgentStatus::enabled);

  world.failSystemctl("disable", "Bus unreachable");
  settings.disableHelper();
  EXPECT_EQ(settings.helperError.value(), "Could not disable helper: Bus unreachable");
  EXPECT_EQ(settings.helperStatus.value(), LaunchAgentStatus::enabled);
  EXPECT_EQ(world.logged(), (std::vector<std::string>{
                                "Failed to register helper: Unit refused",
                                "Helper registered successfully",
                                "Failed to unregister helper: Bus unreachable",
                            }));
  EXPECT_FALSE(world.config("helperBinaryMtime"));
}

}  // namespace
}  // namespace tarnwell::testing
