/*
 * Checks LaunchAgent against a fake systemctl installed under a temporary system root that
 * TARNWELL_SYSTEM_ROOT names. The fake records each call as one line of its arguments, each
 * followed by '|', in root/state/calls, and takes its answers from files that setState writes
 * under root/state. The fixture points XDG_CONFIG_HOME into the temporary folder, so units are
 * written to config/systemd/user. The programs sit in a folder whose name holds a space, a % and a
 * literal $HOME. The tests register, read status, unregister and inspect the written unit files,
 * and one test runs the real systemd-analyze on them.
 */
#include "platform/launch_agent.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_runner.h"
#include "tests/support/fake_systemctl.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

class LaunchAgentTest : public ::testing::Test {
 protected:
  // Both programs are scripts that only exit 0; an agent whose program is missing reports
  // notFound, as the removal of kestrin further down shows.
  void SetUp() override {
    testing::installFakeSystemctl(dir_ / "root");
    testing::writeExecutable(programs() / "drovan", "#!/bin/sh\nexit 0\n");
    testing::writeExecutable(programs() / "kestrin", "#!/bin/sh\nexit 0\n");
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    // XDG_RUNTIME_DIR is saved because SystemdAcceptsTheWrittenUnits overwrites it, and TearDown
    // must put back the value, or the absence, that it found.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) runtimeDir_ = runtime;
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    if (runtimeDir_) {
      ::setenv("XDG_RUNTIME_DIR", runtimeDir_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // A folder name that needs quoting and a doubled % in a unit file.
  [[nodiscard]] fs::path programs() const { return dir_ / "Tarnwell 100% $HOME bin"; }
  // Templates come from the systemd folder under TARNWELL_SHARE_DIR; one test swaps in a folder
  // that has none to get the missing-template failure.
  [[nodiscard]] LaunchAgentLocations locations() const {
    return {programs(), fs::path(TARNWELL_SHARE_DIR) / "systemd"};
  }
  // Follows from XDG_CONFIG_HOME as SetUp sets it, with systemd/user appended.
  [[nodiscard]] fs::path unitFolder() const { return dir_ / "config/systemd/user"; }
  [[nodiscard]] std::string calls() const { return testing::readFile(dir_ / "root/state/calls"); }
  // A file named is-enabled holds the fake's answer to that query, and a file named fail- plus a
  // verb makes that verb fail with the text as its standard error.
  void setState(const std::string& name, const std::string& text) const {
    testing::writeFile(dir_ / "root/state" / name, text);
  }

  // Declared before systemRoot_ because members are built in declaration order, and systemRoot_'s
  // initializer reads dir_.
  testing::TempDir dir_;
  testing::ScopedEnv systemRoot_{"TARNWELL_SYSTEM_ROOT", (dir_ / "root").c_str()};
  std::optional<std::string> runtimeDir_;
};

// Registering runs daemon-reload first, then enable --now on the timer only; the service unit is
// written but never enabled directly.
TEST_F(LaunchAgentTest, RegisteringWritesTheUnitsAndEnablesTheTimer) {
  auto agent = LaunchAgent::drovan(locations());
  EXPECT_EQ(agent.programPath(), programs() / "drovan");
  EXPECT_EQ(agent.status(), LaunchAgentStatus::notRegistered);

  EXPECT_EQ(agent.registerAgent(), std::nullopt);
  EXPECT_EQ(calls(),
            "--user|daemon-reload|\n--user|enable|--now|veltrane.tarnwell.drovan.timer|\n");
  const std::string service = testing::readFile(unitFolder() / "veltrane.tarnwell.drovan.service");
  // In ExecStart the path is wrapped in double quotes and its % is doubled to %%, while $HOME is
  // kept as literal text.
  EXPECT_NE(
      service.find("ExecStart=\"" + dir_.path().string() + "/Tarnwell 100%% $HOME bin/drovan\"\n"),
      std::string::npos)
      << service;
  // In systemd calendar syntax *:0/5 means every hour, at minute 0 and every fifth minute after
  // it.
  EXPECT_NE(testing::readFile(unitFolder() / "veltrane.tarnwell.drovan.timer").find("*:0/5"),
            std::string::npos);

  // Status follows the fake's is-enabled answer, with any answer other than enabled read as
  // notRegistered.
  setState("is-enabled", "enabled\n");
  EXPECT_EQ(agent.status(), LaunchAgentStatus::enabled);
  setState("is-enabled", "disabled\n");
  EXPECT_EQ(agent.status(), LaunchAgentStatus::notRegistered);
}

// Kestrin enables its service itself rather than a timer, and the unit starts it with --daemon,
// restarts it always and raises its open-file limit.
TEST_F(LaunchAgentTest, KestrinRunsAsADaemonThatRestarts) {
  auto agent = LaunchAgent::kestrin(locations());
  EXPECT_EQ(agent.registerAgent(), std::nullopt);
  EXPECT_EQ(calls(),
            "--user|daemon-reload|\n--user|enable|--now|veltrane.tarnwell.kestrin.service|\n");
  const std::string service = testing::readFile(unitFolder() / "veltrane.tarnwell.kestrin.service");
  EXPECT_NE(service.find("bin/kestrin\" --daemon\n"), std::string::npos) << service;
  EXPECT_NE(service.find("Restart=always\n"), std::string::npos);
  EXPECT_NE(service.find("LimitNOFILE=65536\n"), std::string::npos);
}

// Status also compares the unit on disk with what this agent would write. A unit naming another
// program counts as notRegistered even while systemctl says enabled, and registering again
// overwrites it.
TEST_F(LaunchAgentTest, UnitsOfAnotherBuildAreNotOurs) {
  auto agent = LaunchAgent::drovan(locations());
  ASSERT_EQ(agent.registerAgent(), std::nullopt);
  setState("is-enabled", "enabled\n");
  ASSERT_EQ(agent.status(), LaunchAgentStatus::enabled);

  testing::writeFile(unitFolder() / "veltrane.tarnwell.drovan.service",
                     "[Service]\nExecStart=/opt/old/drovan\n");
  EXPECT_EQ(agent.status(), LaunchAgentStatus::notRegistered);
  EXPECT_EQ(agent.registerAgent(), std::nullopt);
  EXPECT_EQ(agent.status(), LaunchAgentStatus::enabled);
}

// Each unusable agent reads as notFound, and its registration fails with a description naming the
// reason. No unit folder is made and systemctl is never run.
TEST_F(LaunchAgentTest, UnusableProgramOrTemplateIsNotFoundAndRegistersNothing) {
  fs::remove(programs() / "kestrin");
  // A program folder with double quotes in its name is refused, since the reason given is that
  // systemd cannot start it.
  const fs::path quoted = dir_ / "say \"cheese\"";
  testing::writeExecutable(quoted / "drovan", "#!/bin/sh\nexit 0\n");
  const fs::path shareDir = fs::path(TARNWELL_SHARE_DIR) / "systemd";
  auto noProgram = LaunchAgent::kestrin(locations());
  auto noTemplate = LaunchAgent::drovan({programs(), dir_ / "no-templates"});
  auto refusedPath = LaunchAgent::drovan({quoted, shareDir});
  const std::pair<LaunchAgent*, const char*> cases[] = {
      {&noProgram, "program is missing"},
      {&noTemplate, "template is missing"},
      {&refusedPath, "systemd cannot start"},
  };
  for (const auto& [agent, reason] : cases) {
    EXPECT_EQ(agent->status(), LaunchAgentStatus::notFound) << reason;
    const auto failure = agent->registerAgent();
    ASSERT_TRUE(failure.has_value()) << reason;
    EXPECT_NE(failure->description.find(reason), std::string::npos) << failure->description;
  }
  EXPECT_FALSE(fs::exists(unitFolder()));
  EXPECT_EQ(calls(), "");
}

// With HOME naming a folder that is gone and no XDG_CONFIG_HOME, there is nowhere to keep the
// units: the agents are not registered, and registering or unregistering says why and runs
// nothing. XDG_CONFIG_HOME alone is enough to register.
TEST_F(LaunchAgentTest, NoConfigFolderIsSaidAndRunsNothing) {
  // HOME names a folder that does not exist. With XDG_CONFIG_HOME unset, the config folder could
  // only lie under HOME.
  const testing::ScopedEnv home("HOME", (dir_ / "gone").c_str());
  {
    const testing::ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    for (auto agent : {LaunchAgent::drovan(locations()), LaunchAgent::kestrin(locations())}) {
      EXPECT_EQ(agent.status(), LaunchAgentStatus::notRegistered);
      // Registering and unregistering both fail with the same cause and wording, which quotes the
      // missing home path.
      for (const auto& failure : {agent.registerAgent(), agent.unregisterAgent()}) {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->cause, LaunchAgentError::Cause::noUnitFolder);
        EXPECT_EQ(failure->description,
                  "There is no config folder for its systemd units: the home folder " +
                      (dir_ / "gone").string() + " does not exist");
      }
    }
    // The missing home folder is not created, and the fake never received a call.
    EXPECT_FALSE(fs::exists(dir_ / "gone"));
    EXPECT_FALSE(fs::exists(dir_ / "root/state/calls"));
  }
  // The inner scope has restored XDG_CONFIG_HOME, so registering works even though HOME still
  // names nothing.
  auto agent = LaunchAgent::drovan(locations());
  EXPECT_EQ(agent.registerAgent(), std::nullopt);
  EXPECT_TRUE(fs::exists(unitFolder() / "veltrane.tarnwell.drovan.timer"));
}

// The failure description is the fake's standard error with its trailing newline removed.
TEST_F(LaunchAgentTest, SystemctlFailuresCarryItsStandardError) {
  auto agent = LaunchAgent::drovan(locations());
  setState("fail-enable", "Failed to connect to bus: No medium found\n");
  const auto failure = agent.registerAgent();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->description, "Failed to connect to bus: No medium found");

  // A failing is-enabled query is not an error for status, which reads it as notRegistered.
  setState("fail-is-enabled", "Failed to connect to bus: No medium found\n");
  EXPECT_EQ(agent.status(), LaunchAgentStatus::notRegistered);

  // With the systemctl binary gone, registration comes back as a failure value rather than as
  // success.
  fs::remove(dir_ / "root/usr/bin/systemctl");
  EXPECT_TRUE(agent.registerAgent().has_value());
}

TEST_F(LaunchAgentTest, UnregisteringDisablesStopsAndRemoves) {
  auto agent = LaunchAgent::drovan(locations());
  // Nothing is registered, so unregistering makes no systemctl call and reports success.
  EXPECT_EQ(agent.unregisterAgent(), std::nullopt);  // nothing registered: nothing to do
  EXPECT_EQ(calls(), "");

  ASSERT_EQ(agent.registerAgent(), std::nullopt);
  // When disable fails, the unit files stay on disk.
  setState("fail-disable", "Access denied\n");
  const auto failure = agent.unregisterAgent();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->description, "Access denied");
  EXPECT_TRUE(fs::exists(unitFolder() / "veltrane.tarnwell.drovan.timer"));

  fs::remove(dir_ / "root/state/fail-disable");
  // The call log is cleared so the next check sees only the calls made by unregistering.
  fs::remove(dir_ / "root/state/calls");
  EXPECT_EQ(agent.unregisterAgent(), std::nullopt);
  // A single disable --now names both units, the unit files are then removed, and daemon-reload
  // runs last.
  EXPECT_EQ(calls(),
            "--user|disable|--now|veltrane.tarnwell.drovan.service|veltrane.tarnwell.drovan.timer|"
            "\n--user|daemon-reload|\n");
  EXPECT_FALSE(fs::exists(unitFolder() / "veltrane.tarnwell.drovan.service"));
  EXPECT_FALSE(fs::exists(unitFolder() / "veltrane.tarnwell.drovan.timer"));
}

// The real systemd reads the units as written, the quoted program path included.
TEST_F(LaunchAgentTest, SystemdAcceptsTheWrittenUnits) {
  auto drovan = LaunchAgent::drovan(locations());
  auto kestrin = LaunchAgent::kestrin(locations());
  ASSERT_EQ(drovan.registerAgent(), std::nullopt);
  ASSERT_EQ(kestrin.registerAgent(), std::nullopt);

  // systemd-analyze --user is given its own runtime folder, readable only by its owner.
  fs::create_directories(dir_ / "runtime");
  fs::permissions(dir_ / "runtime", fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
  std::vector<std::string> arguments = {"--user", "verify"};
  for (const auto* agent : {&drovan, &kestrin}) {
    // Every unit of both agents is passed by full path, so verify checks all of them in one run.
    for (const auto& name : agent->unitNames()) arguments.push_back(unitFolder() / name);
  }
  const auto verify = runProcess(
      {"/usr/bin/systemd-analyze", arguments, OutputTarget::pipe(), OutputTarget::pipe()});
  EXPECT_TRUE(verify.succeeded()) << verify.standardError << verify.standardOutput;
  EXPECT_EQ(verify.standardError, "");

  // Verify checks that ExecStart names an existing program, so removing drovan must make the
  // second run fail.
  fs::remove(programs() / "drovan");  // the check would see a path that names nothing
  const auto missing = runProcess(
      {"/usr/bin/systemd-analyze", arguments, OutputTarget::pipe(), OutputTarget::pipe()});
  EXPECT_FALSE(missing.succeeded());
}

}  // namespace
}  // namespace tarnwell
