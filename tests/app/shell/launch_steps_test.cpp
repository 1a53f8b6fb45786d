/*
 * Tests two launch steps: seeding default thresholds from the fastest wired link, and deciding
 * whether to register the import helper's user systemd agent again. FakeMachine gives each test a
 * temporary folder that holds the system root, the config folder and the databases.
 * ImportHelperRegistration adds a fake systemctl under that root, which records each call in
 * state/calls and takes canned answers from other files in state. Each test then checks the
 * recorded calls, the stored config values and the log messages against what the step should have
 * done.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "app/shell/import_helper_registration.h"
#include "app/shell/threshold_seeding.h"
#include "data/store/config_store.h"
#include "platform/link_speed.h"
#include "tests/data/support/database_fixture.h"
#include "tests/support/fake_systemctl.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogCapture;
using testing::TempDir;

// A machine for one test: TARNWELL_SYSTEM_ROOT and XDG_CONFIG_HOME point into a fresh folder
// that holds the databases too.
class FakeMachine : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME points into this test's folder so the agent's units are written there;
  // TearDown clears the variable again.
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  // The folder that TARNWELL_SYSTEM_ROOT names; the fake sysfs tree and the fake systemctl live
  // below it.
  [[nodiscard]] fs::path root() const { return dir_ / "root"; }
  [[nodiscard]] std::optional<std::string> config(const ConfigKey& key) const {
    return databases_.config().stored(key);
  }

  // Members initialise in declaration order, and systemRoot_ and databases_ both use dir_, so dir_
  // must stay declared first.
  TempDir dir_;
  testing::ScopedEnv systemRoot_{"TARNWELL_SYSTEM_ROOT", root().c_str()};
  DatabaseManager databases_{dir_.path(), std::nullopt};
};

// One network device under <root>/sys/class/net.
struct Device {
  const char* name;
  const char* type;
  const char* speed;  // null: "speed" cannot be read
  // When true, a "wireless" subfolder is created, and such a device must not count as a wired
  // link.
  bool wireless;
};

using ThresholdSeeding = FakeMachine;

// Each case builds its own sysfs-like tree of devices. The expected speed is the fastest
// qualifying link in Gbit/s, but 25000 Mbit/s still seeds 10.0. Unreadable speeds, wireless
// devices, type 32, or no devices at all give 1.0. The warning and critical levels are 60 % and 90
// % of the speed, so 10.0 gives 6.0 and 9.0.
TEST_F(ThresholdSeeding, KeysFollowTheLinkSpeedOfTheWiredDevices) {
  const struct {
    const char* name;
    std::vector<Device> devices;
    const char* speed;
    const char* warning;
    const char* critical;
  } cases[] = {
      {"10 Gbit/s",
       {{"eth0", "1", "1000", false}, {"eth1", "1", "10000", false}},
       "10.0",
       "6.0",
       "9.0"},
      {"25 Gbit/s", {{"eth0", "1", "25000", false}}, "10.0", "6.0", "9.0"},
      {"1 Gbit/s", {{"eth0", "1", "1000", false}}, "1.0", "0.6", "0.9"},
      {"no devices", {}, "1.0", "0.6", "0.9"},
      {"unreadable speed", {{"eth0", "1", nullptr, false}}, "1.0", "0.6", "0.9"},
      {"wireless at 10000", {{"wlan0", "1", "10000", true}}, "1.0", "0.6", "0.9"},
      {"not Ethernet", {{"ib0", "32", "10000", false}}, "1.0", "0.6", "0.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir machine;
    // Overrides the fixture's system root for this case only, so the detector sees just the
    // devices this case creates.
    const testing::ScopedEnv systemRoot("TARNWELL_SYSTEM_ROOT", machine.path().c_str());
    for (const Device& device : c.devices) {
      const fs::path folder = machine / "sys/class/net" / device.name;
      fs::create_directories(folder / "device");
      testing::writeFile(folder / "type", std::string(device.type) + "\n");
      if (device.speed) {
        testing::writeFile(folder / "speed", std::string(device.speed) + "\n");
      } else {
        // A folder named "speed" makes reading the speed fail, standing for a link whose speed the
        // kernel cannot report.
        fs::create_directories(folder / "speed");
      }
      if (device.wireless) fs::create_directories(folder / "wireless");
    }
    // Each case needs a fresh database, because an already stored throughput warning makes seeding
    // skip everything (see the next test).
    TempDir data;
    const DatabaseManager databases(data.path(), std::nullopt);
    LogCapture log;
    // The real detector is used here; it reads the tree that the case's system root points at.
    seedDefaultThresholds(databases, detectMaxLinkSpeed);

    const ConfigStore stored = databases.config();
    EXPECT_EQ(stored.stored(config_keys::kLinkSpeedGbps), c.speed);
    // The pressure thresholds do not depend on the link speed.
    EXPECT_EQ(stored.stored(config_keys::kPressureEnabled), "true");
    EXPECT_EQ(stored.stored(config_keys::kPressureWarning), "60");
    EXPECT_EQ(stored.stored(config_keys::kPressureCritical), "100");
    EXPECT_EQ(stored.stored(config_keys::kThroughputEnabled), "true");
    EXPECT_EQ(stored.stored(config_keys::kThroughputWarning), c.warning);
    EXPECT_EQ(stored.stored(config_keys::kThroughputCritical), c.critical);
    // The speed is logged with six decimals, so 10.0 appears as "10.000000 Gbps link" and 1.0 as
    // "1.000000 Gbps link".
    EXPECT_THAT(log.sink().messages("App"),
                ElementsAre(std::string("Seeded default thresholds for ") +
                            (std::string(c.speed) == "10.0" ? "10" : "1") + ".000000 Gbps link"));
  }
}

// Any stored throughputWarning counts as already seeded, so the detector is never called, no other
// key is written and nothing is logged.
TEST_F(ThresholdSeeding, AlreadySeededReadsNothingAndWritesNothing) {
  databases_.setConfig("throughputWarning", "2.5");
  int detections = 0;
  LogCapture log;
  // Counts the calls, so the test can show that detection is skipped entirely.
  seedDefaultThresholds(databases_, [&] {
    ++detections;
    return 10.0;
  });
  EXPECT_EQ(detections, 0);
  EXPECT_EQ(config(config_keys::kLinkSpeedGbps), std::nullopt);
  EXPECT_EQ(config(config_keys::kPressureWarning), std::nullopt);
  EXPECT_EQ(config(config_keys::kThroughputWarning), "2.5");
  EXPECT_THAT(log.sink().messages(), IsEmpty());
}

// The rules the table pins down are these. An enabled agent is left alone only when the helper's
// time equals the stored time, including when both are absent, and any difference means
// registering again. A status of notRegistered always registers. requiresApproval and notFound
// leave the agent alone even when the times differ.
TEST(ImportHelperStepTest, EveryStatusAndTimeCombination) {
  using Step = ImportHelperStep;
  using Status = LaunchAgentStatus;
  const std::optional<std::string> none;
  const std::optional<std::string> t1 = "2025-03-01T09:30:00Z";
  const std::optional<std::string> t2 = "2025-03-02T09:30:00Z";
  const struct {
    Status status;
    std::optional<std::string> helper;
    std::optional<std::string> stored;
    Step expected;
  } cases[] = {
      {Status::enabled, t1, t1, Step::leaveAlone},
      {Status::enabled, none, none, Step::leaveAlone},  // unreadable helper, nothing stored
      {Status::enabled, t2, t1, Step::registerAgain},
      {Status::enabled, t1, none, Step::registerAgain},
      {Status::enabled, none, t1, Step::registerAgain},  // unreadable helper, a stored value
      {Status::notRegistered, t1, t1, Step::registerAgent},
      {Status::notRegistered, none, none, Step::registerAgent},
      {Status::requiresApproval, t2, t1, Step::leaveAlone},
      {Status::notFound, t2, t1, Step::leaveAlone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    // "-" marks an absent time, so a failing case can be told apart from the others.
    SCOPED_TRACE(c.helper.value_or("-") + " / " + c.stored.value_or("-"));
    EXPECT_EQ(importHelperStep(c.status, c.helper, c.stored), c.expected);
  }
}

// The file's time is set 700 ms past a whole second. The text must drop the fraction and end in Z,
// and a missing file gives no text.
TEST(HelperTimeTextTest, UtcWholeSecondsWithZ) {
  TempDir dir;
  const fs::path helper = dir / "drovan";
  testing::writeFile(helper, "");
  const auto at = std::chrono::file_clock::from_sys(
                      std::chrono::sys_seconds(std::chrono::seconds(1740821400))) +
                  std::chrono::milliseconds(700);
  fs::last_write_time(helper, at);
  EXPECT_EQ(helperTimeText(helper), "2025-03-01T09:30:00Z");
  EXPECT_EQ(helperTimeText(dir / "missing"), std::nullopt);
}

// The import helper's agent over a fake systemctl that records what it is asked.
class ImportHelperRegistration : public FakeMachine {
 protected:
  // The base SetUp runs first so XDG_CONFIG_HOME is set. A trivial executable then stands in for
  // the helper binary whose modification time is compared.
  void SetUp() override {
    FakeMachine::SetUp();
    testing::installFakeSystemctl(root());
    testing::writeExecutable(programs() / "drovan", "#!/bin/sh\nexit 0\n");
  }

  [[nodiscard]] fs::path programs() const { return dir_ / "bin"; }
  // A fresh agent each time, built from the programs folder and the installed systemd unit
  // templates.
  [[nodiscard]] LaunchAgent agent() const {
    return LaunchAgent::drovan({programs(), fs::path(TARNWELL_SHARE_DIR) / "systemd"});
  }
  // Each line is one systemctl call with its arguments joined by '|'. A missing file means no call
  // was made and reads as empty.
  [[nodiscard]] std::string calls() const {
    const fs::path file = root() / "state/calls";
    return fs::exists(file) ? testing::readFile(file) : std::string();
  }
  void clearCalls() const { fs::remove(root() / "state/calls"); }
  void setState(const std::string& name, const std::string& text) const {
    testing::writeFile(root() / "state" / name, text);
  }
  // Registered and enabled, as an earlier launch left it.
  void registeredEarlier(const std::optional<std::string>& storedTime) {
    auto earlier = agent();
    ASSERT_EQ(earlier.registerAgent(), std::nullopt);
    setState("is-enabled", "enabled\n");
    databases_.setConfig("helperBinaryMtime", storedTime);
    clearCalls();
  }
  std::optional<LaunchAgentError> run() {
    auto importAgent = agent();
    return registerImportHelperIfNeeded(databases_, importAgent);
  }

  // The calls one registration makes: a daemon-reload, then enabling and starting the timer.
  static constexpr const char* kEnable =
      "--user|daemon-reload|\n--user|enable|--now|veltrane.tarnwell.drovan.timer|\n";
};

// On a fresh machine the agent is registered and the helper's time is stored in the same
// whole-second UTC form that helperTimeText gives.
TEST_F(ImportHelperRegistration, NotRegisteredIsRegisteredAndItsTimeStored) {
  LogCapture log;
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(calls(), kEnable);
  EXPECT_EQ(config(config_keys::kHelperBinaryMtime), helperTimeText(programs() / "drovan"));
  EXPECT_TRUE(std::regex_match(config(config_keys::kHelperBinaryMtime).value_or(""),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_THAT(log.sink().messages(), ElementsAre("drovan launch agent registered"));
}

// When the stored time matches the helper, the only call is the is-enabled query, and nothing is
// logged.
TEST_F(ImportHelperRegistration, EnabledWithTheSameHelperDoesNothing) {
  registeredEarlier(helperTimeText(programs() / "drovan"));
  LogCapture log;
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(calls(), "--user|is-enabled|veltrane.tarnwell.drovan.timer|\n");
  EXPECT_THAT(log.sink().messages(), IsEmpty());
}

// A changed time leads to the query, then disabling the service and timer, a daemon-reload, and
// then a full registration.
TEST_F(ImportHelperRegistration, AChangedHelperIsRegisteredAgain) {
  registeredEarlier("2020-01-01T00:00:00Z");
  LogCapture log;
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(calls(), std::string("--user|is-enabled|veltrane.tarnwell.drovan.timer|\n"
                                 "--user|disable|--now|veltrane.tarnwell.drovan.service|"
                                 "veltrane.tarnwell.drovan.timer|\n"
                                 "--user|daemon-reload|\n") +
                         kEnable);
  EXPECT_EQ(config(config_keys::kHelperBinaryMtime), helperTimeText(programs() / "drovan"));
  EXPECT_THAT(log.sink().messages(),
              ElementsAre("drovan binary changed — re-registering launch agent",
                          "drovan launch agent registered"));
}

TEST_F(ImportHelperRegistration, AFailedUnregisterStillRegistersAgain) {
  registeredEarlier("2020-01-01T00:00:00Z");
  // Makes the disable call fail. The step must still go on to register and report success.
  setState("fail-disable", "Unit busy\n");
  LogCapture log;
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_THAT(log.sink().messages(),
              ElementsAre("drovan binary changed — re-registering launch agent",
                          "drovan launch agent registered"));
}

// Without the helper binary, or without the unit templates, the step makes no systemctl call, logs
// nothing and stores no time.
TEST_F(ImportHelperRegistration, MissingHelperOrTemplatesIsLeftAlone) {
  fs::remove(programs() / "drovan");
  LogCapture log;
  EXPECT_EQ(run(), std::nullopt);
  auto noTemplates = LaunchAgent::drovan({programs(), dir_ / "no-templates"});
  EXPECT_EQ(registerImportHelperIfNeeded(databases_, noTemplates), std::nullopt);
  EXPECT_EQ(calls(), "");
  EXPECT_THAT(log.sink().messages(), IsEmpty());
  EXPECT_EQ(config(config_keys::kHelperBinaryMtime), std::nullopt);
}

// A registration that fails is logged once, given back with its cause, and changes nothing;
// without a config folder (HOME gone, no XDG_CONFIG_HOME) systemctl is not even asked.
TEST_F(ImportHelperRegistration, AFailedRegistrationLogsOneErrorAndKeepsTheStoredTime) {
  // The home folder for the second case. It is never created, and the test checks at the end that
  // the step did not create it either.
  const fs::path gone = dir_ / "gone";
  const struct {
    const char* name;
    const char* home;
    bool configFolder;
    LaunchAgentError::Cause cause;
    std::string said;
    const char* calls;
  } cases[] = {
      {"systemctl refuses", nullptr, true, LaunchAgentError::Cause::failed,
       "Failed to enable unit: Access denied", kEnable},
      {"no config folder", gone.c_str(), false, LaunchAgentError::Cause::noUnitFolder,
       "There is no config folder for its systemd units: the home folder " + gone.string() +
           " does not exist",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the recorded calls and the stored time so each case starts from the same earlier
    // state.
    clearCalls();
    databases_.setConfig("helperBinaryMtime", "2020-01-01T00:00:00Z");
    // The enable call is set to fail in both cases; only the first one gets far enough to make
    // that call.
    setState("fail-enable", "Failed to enable unit: Access denied\n");
    // HOME keeps its current value unless the case names a folder.
    const testing::ScopedEnv home("HOME", c.home ? c.home : std::getenv("HOME"));
    const testing::ScopedEnv configHome("XDG_CONFIG_HOME",
                                        c.configFolder ? std::getenv("XDG_CONFIG_HOME") : nullptr);
    LogCapture log;
    const auto failure = run();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->cause, c.cause);
    EXPECT_EQ(failure->description, c.said);
    const auto records = log.sink().records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].category, "App");
    EXPECT_EQ(records[0].message, "Failed to register import helper: " + c.said);
    // A failed registration must leave the earlier stored time untouched.
    EXPECT_EQ(config(config_keys::kHelperBinaryMtime), "2020-01-01T00:00:00Z");
    EXPECT_EQ(calls(), c.calls);
  }
  EXPECT_FALSE(fs::exists(gone));
}

}  // namespace
}  // namespace tarnwell
