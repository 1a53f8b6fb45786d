#include "kestrin/command_line.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <sstream>
#include <thread>

#include "kestrin/kestrin_run.h"
#include "platform/service_probe.h"
#include "tests/support/database_lock_holder.h"
#include "tests/support/golden.h"
#include "tests/support/hang_limit.h"
#include "tests/support/kestrin_process.h"
#include "tests/support/process_state.h"
#include "tests/support/socket_client.h"

namespace tarnwell {
namespace {

using testing::DaemonProcess;
using testing::KestrinEnvironment;
using testing::runKestrinProcess;

constexpr const char* kHost = "Test \"Host\"";

class CommandLineTest : public ::testing::Test {
 protected:
  [[nodiscard]] bool databasesExist() const {
    return std::filesystem::exists(env_.dataFolder() / "logs.db") ||
           std::filesystem::exists(env_.dataFolder() / "metrics.db");
  }

  KestrinEnvironment env_;
};

TEST_F(CommandLineTest, HelpAndVersionAnywhere) {
  const auto usage = runKestrinProcess({"pressure", "-w", "5", "--version", "--help"});
  EXPECT_EQ(usage.exitStatus, 0);
  testing::expectGolden("usage.txt", usage.out);
  EXPECT_EQ(std::count(usage.out.begin(), usage.out.end(), '\n'), 32);
  EXPECT_EQ(runKestrinProcess({"nonsense", "-h"}).out, usage.out);
  const auto version = runKestrinProcess({"status", "-v"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "kestrin 1.0\n");
  EXPECT_FALSE(databasesExist());
}

TEST(CommandLineInProcessTest, ProgramPathIsSearchedToo) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(runKestrin({"-v"}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "kestrin 1.0\n");
}

TEST_F(CommandLineTest, NoArgumentAndUnknownCheck) {
  const auto none = runKestrinProcess({});
  EXPECT_EQ(none.exitStatus, 3);
  EXPECT_EQ(none.err, "Error: No check specified. Use --help for usage.\n");
  EXPECT_EQ(none.out, "");
  EXPECT_FALSE(databasesExist());

  const auto unknown = runKestrinProcess({"pressur", "-w", "1"});
  EXPECT_EQ(unknown.exitStatus, 3);
  EXPECT_EQ(unknown.err, "Error: Unknown check 'pressur'. Use --help for usage.\n");
  EXPECT_TRUE(databasesExist());  // opened before the name was tested
  EXPECT_EQ(runKestrinProcess({"Status"}).exitStatus, 3);
}

TEST_F(CommandLineTest, StatusCheckThroughTheToolWithoutOpeningDatabases) {
  auto status = runKestrinProcess({"status"});
  EXPECT_EQ(status.out, "UNKNOWN - AssetCacheManagerUtil not available | active=0\n");
  EXPECT_EQ(status.exitStatus, 3);

  env_.installStatusTool("echo '{\"result\":{\"Activated\":true,\"Active\":true}}'");
  status = runKestrinProcess({"status", "-w", "1"});
  EXPECT_EQ(status.out, std::string("OK - Content Caching active on ") + kHost + " | active=1\n");
  EXPECT_EQ(status.exitStatus, 0);

  env_.installStatusTool("echo '{\"result\":{\"Activated\":true}}'");
  status = runKestrinProcess({"status"});
  EXPECT_EQ(status.out, "UNKNOWN - Could not parse AssetCacheManagerUtil output | active=0\n");

  env_.installStatusTool("echo '{\"result\":{\"Activated\":false,\"Active\":false}}'; exit 2");
  status = runKestrinProcess({"status"});
  EXPECT_EQ(status.out, "UNKNOWN - AssetCacheManagerUtil exited with status 2 | active=0\n");
  EXPECT_FALSE(databasesExist());
}

TEST_F(CommandLineTest, ThresholdChecksReadConfigAndFlags) {
  {
    auto manager = env_.openDatabases();
    manager.metricsPool().write([](SQLite::Database& db) {
      db.exec(
          "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESPURGEDYOUNGERTHAN1DAY, "
          "ZREQUESTSREJECTEDFORNOSPACE) VALUES (10, 1, 0)");
    });
    manager.setConfig("pressureWarning", "90");
  }
  const auto pressure = runKestrinProcess({"pressure"});
  EXPECT_EQ(pressure.out, std::string("OK - ") + kHost +
                              ": cache pressure 80% | pressure=80%;90;100;0;100 bytes_purged=0c "
                              "bytes_to_clients=0c bytes_to_children=0c bytes_to_peers=0c\n");
  EXPECT_EQ(pressure.exitStatus, 0);
  // The first -w wins; a flag given last has no value and leaves the default.
  EXPECT_EQ(runKestrinProcess({"pressure", "-w", "70", "-w", "95"}).exitStatus, 1);
  EXPECT_EQ(runKestrinProcess({"pressure", "-c", "50:", "-w"}).exitStatus, 0);
  EXPECT_EQ(runKestrinProcess({"pressure", "-c", "~:79"}).exitStatus, 2);
  const auto rejected = runKestrinProcess({"rejected"});
  EXPECT_EQ(rejected.out,
            std::string("OK - ") + kHost + ": no rejected requests | rejected=0;1;10;0\n");
}

TEST_F(CommandLineTest, UnopenableDatabasesStopCheckWithOneUnknownLineAndDaemonWithOne) {
  testing::writeFile(env_.dataFolder(), "not a folder");
  const auto check = runKestrinProcess({"efficiency"});
  EXPECT_EQ(check.exitStatus, 3);
  const std::string message =
      "Cannot use the data folder: " + env_.dataFolder().string() + " is not a folder.";
  EXPECT_EQ(check.out, "UNKNOWN - " + message + "\n");
  EXPECT_NE(check.err.find(message + "\n"), std::string::npos) << check.err;
  EXPECT_EQ(runKestrinProcess({"--daemon"}).exitStatus, 1);
}

// A plugin runner gives a check this long before it reports a time-out of its own.
constexpr auto kPluginRunnerTimeout = std::chrono::seconds(10);

// Every wait for the lock shares one budget: opening, recovery's second attempt and reads.
TEST_F(CommandLineTest, CheckOnALockedDatabaseSaysUnknownBeforeAPluginRunnerGivesUp) {
  { auto manager = env_.openDatabases(); }
  for (const char* file : {"metrics.db", "logs.db"}) {
    const testing::DatabaseLockHolder holder(env_.dataFolder() / file, 45,
                                             testing::DatabaseLockHolder::LockingMode::exclusive);
    const auto start = std::chrono::steady_clock::now();
    const auto check = runKestrinProcess({"pressure"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(holder.holding()) << file;
    EXPECT_LT(took, kPluginRunnerTimeout) << file;
    EXPECT_EQ(check.exitStatus, 3) << file;
    EXPECT_TRUE(check.out.starts_with("UNKNOWN - ")) << check.out;
    EXPECT_NE(check.out.find("database is locked"), std::string::npos) << check.out;
    EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), 1) << check.out;
    EXPECT_EQ((check.out + check.err).find("Delete the databases"), std::string::npos);
    std::cout << file << " locked: check took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  }
}

TEST_F(CommandLineTest, HostNameAndThresholdTextsKeepTheCheckOnOneLine) {
  { auto manager = env_.openDatabases(); }
  testing::writeFile(env_.path() / "system/etc/machine-info", "PRETTY_HOSTNAME='Lab | Mac'\n");
  const auto check = runKestrinProcess({"rejected", "-w", "1\n|2", "-c", "x|"});
  EXPECT_EQ(check.out, "OK - Lab / Mac: no rejected requests | rejected=0;1_/2;x/;0\n");
}

// Whitespace in a threshold, given or from the settings, adds no performance-data item.
TEST_F(CommandLineTest, ThresholdTextWithWhitespaceAddsNoPerformanceDataItem) {
  {
    auto manager = env_.openDatabases();
    manager.setConfig("pressureCritical", "90 injected=999;1;2");
  }
  const auto check = runKestrinProcess({"pressure", "-w", "60 injected=999;1;2"});
  const std::string items = check.out.substr(check.out.find(" | ") + 3);
  EXPECT_TRUE(items.starts_with("pressure=0%;60_injected=999;1;2;90_injected=999;1;2;0;100 "))
      << check.out;
  EXPECT_EQ(items.find("injected=999;1;2 "), std::string::npos) << check.out;
  EXPECT_EQ(std::count(items.begin(), items.end(), ' '), 4) << check.out;  // five items
}

TEST_F(CommandLineTest, StatusCheckOfAHungToolSaysUnknownBeforeAPluginRunnerGivesUp) {
  const auto marker = env_.path() / "tool-still-running";
  env_.installStatusTool("sleep 60 & echo $! > '" + marker.string() + "'; wait");
  const auto start = std::chrono::steady_clock::now();
  const auto status = runKestrinProcess({"status"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status.out, "UNKNOWN - AssetCacheManagerUtil not available | active=0\n");
  EXPECT_EQ(status.exitStatus, 3);
  EXPECT_LT(took, kPluginRunnerTimeout);
  // The tool was ended with what it started.
  const pid_t sleeper = std::stoi(testing::readFile(marker));
  EXPECT_TRUE(testing::processEnds(sleeper));
}

// `kestrin status` ended by a signal, or killed with its process group as a plugin runner does at
// its time-out, while its status tool hangs: the tool ends with it, and so does what the tool
// started.
TEST_F(CommandLineTest, AHungStatusToolEndsWithTheCheckHoweverTheCheckEnds) {
  const auto pids = env_.path() / "tool-pids";
  // Writes "<tool> <what it started> <the check>".
  const std::string hangingTool =
      std::string("sleep 600 & echo $$ $! ") + testing::kToolStarterPid + " > '" + pids.string() +
      ".new'; mv '" + pids.string() + ".new' '" + pids.string() + "'; wait";
  const struct {
    int signal;
    bool toGroup;
  } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}, {SIGKILL, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.toGroup ? " to the group" : ""));
    std::filesystem::remove(pids);
    env_.installStatusTool(hangingTool);
    testing::KestrinRun check;
    std::thread run([&check] { check = runKestrinProcess({"status"}); });
    for (int i = 0; i < 600 && !std::filesystem::exists(pids); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pid_t tool = 0;
    pid_t started = 0;
    pid_t kestrin = 0;
    std::istringstream(testing::readFile(pids)) >> tool >> started >> kestrin;
    const bool hung = tool > 0 && testing::processRunning(tool) && testing::processRunning(started);
    // The check is in a group of its own: runKestrinProcess starts it as a tool of this test.
    if (kestrin > 0) ::kill(c.toGroup ? -::getpgid(kestrin) : kestrin, c.signal);
    run.join();
    ASSERT_TRUE(hung) << "the tool never hung: " << check.out;

    EXPECT_EQ(check.exitStatus, 128 + c.signal) << check.out;
    EXPECT_TRUE(testing::processEnds(tool));
    EXPECT_TRUE(testing::processEnds(started));
  }
}

TEST_F(CommandLineTest, DaemonStartUpErrors) {
  {
    auto manager = env_.openDatabases();
    manager.setConfig("prometheusUsername", "user");
  }
  auto run = runKestrinProcess({"--daemon", "--port", "70000"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "Error: Invalid port '70000'\n");
  // Port 0 would listen where the kernel chooses, not where the settings say.
  for (const char* port : {"", "+", "-1", "80a", " 80", "0", "+0", "00"}) {
    EXPECT_EQ(runKestrinProcess({"--daemon", "--port", port}).err,
              std::string("Error: Invalid port '") + port + "'\n");
  }
  {
    auto manager = env_.openDatabases();
    manager.setConfig("prometheusPort", "x1");
  }
  EXPECT_EQ(runKestrinProcess({"--daemon"}).err, "Error: Invalid port 'x1'\n");

  // No password in the (unreachable) secret store and none in the old config row.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  const std::string port = std::to_string(testing::freePort());
  run = runKestrinProcess({"--daemon", "--port", port});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "Error: Prometheus credentials not configured. Set username and password in "
            "Halvane > Settings > Monitoring.\n");

  // A user name that no Basic header can carry would start a daemon no scrape can reach.
  for (const char* username :
       {"us:er", "tab\there", "bell\a", "del\x7f", "next\xc2\x85line", "bad\xff utf-8"}) {
    {
      auto manager = env_.openDatabases();
      manager.setConfig("prometheusUsername", username);
      manager.setConfig("prometheusPassword", "pw");
    }
    run = runKestrinProcess({"--daemon", "--port", port});
    EXPECT_EQ(run.exitStatus, 1) << username;
    EXPECT_EQ(run.err,
              "Error: Invalid Prometheus username: it must not contain ':' or control "
              "characters. Set it in Halvane > Settings > Monitoring.\n")
        << username;
  }
}

// A locked keyring is told apart from missing credentials, so the user knows to unlock it
// rather than set a password again.
TEST_F(CommandLineTest, DaemonTellsALockedKeyringFromMissingCredentials) {
  {
    auto manager = env_.openDatabases();
    manager.setConfig("prometheusUsername", "user");
  }
  struct Case {
    const char* keyring;
    const char* message;
  };
  const Case cases[] = {
      {"locked",
       "Error: The keyring holding the Prometheus password is locked. Unlock it by logging in to "
       "the desktop session.\n"},
      {"new",
       "Error: Prometheus credentials not configured. Set username and password in Halvane > "
       "Settings > Monitoring.\n"},
  };
  const std::string port = std::to_string(testing::freePort());
  for (const Case& c : cases) {
    const auto run = runProcess(
        {"/bin/sh",
         {TARNWELL_KEYRING_SESSION, c.keyring, KESTRIN_BINARY, "--daemon", "--port", port},
         OutputTarget::pipe(),
         OutputTarget::pipe()});
    EXPECT_EQ(run.exitStatus, 1) << c.keyring;
    // The session bus may add its own notices before kestrin's line.
    EXPECT_TRUE(run.standardError.ends_with(c.message)) << c.keyring << ": " << run.standardError;
    EXPECT_EQ(run.standardError.find("locked-secret"), std::string::npos);
  }
}

TEST_F(CommandLineTest, DaemonFallsBackToTheOldConfigRowAndNeverShowsThePassword) {
  {
    auto manager = env_.openDatabases();
    manager.setConfig("prometheusUsername", "user");
    manager.setConfig("prometheusPassword", "old:secret");
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  const uint16_t port = testing::freePort();
  DaemonProcess daemon({"--port", std::to_string(port)});
  EXPECT_EQ(daemon.firstErrorLine(),
            "Prometheus endpoint listening on port " + std::to_string(port) + "\n");
  // base64("user:old:secret")
  const auto response = testing::RawClient::exchange(
      port, "GET /metrics HTTP/1.1\r\nAuthorization: Basic dXNlcjpvbGQ6c2VjcmV0\r\n\r\n");
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(response.find("secret"), std::string::npos);
  EXPECT_EQ(daemon.standardError().find("secret"), std::string::npos);
}

TEST_F(CommandLineTest, DaemonListensOnTheDefaultPortAndFailsOnATakenOne) {
  {
    auto manager = env_.openDatabases();
    manager.setConfig("prometheusUsername", "user");
    manager.setConfig("prometheusPassword", "pw");
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  constexpr uint16_t kDefaultPort = 9210;
  constexpr const char* kTakenByAnother =
      "another program on this machine holds port 9210, the daemon's default";
  if (!testing::HeldPort(kDefaultPort).held()) GTEST_SKIP() << kTakenByAnother;
  DaemonProcess first({});
  const std::string listening = first.firstErrorLine();
  if (listening.starts_with("Listener failed: Address already in use")) {
    GTEST_SKIP() << kTakenByAnother;
  }
  ASSERT_EQ(listening, "Prometheus endpoint listening on port 9210\n");

  const testing::HeldPort taken(0);
  ASSERT_TRUE(taken.held());
  DaemonProcess second({"--port", std::to_string(taken.port())});
  EXPECT_TRUE(second.firstErrorLine().starts_with("Listener failed: "));
  EXPECT_EQ(second.waitForExit(std::chrono::milliseconds(testing::kHangLimitMs)), 1);
}

}  // namespace
}  // namespace tarnwell
