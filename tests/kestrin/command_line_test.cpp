#include "kestrin/command_line.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "platform/service_probe.h"
#include "tests/support/golden.h"
#include "tests/support/kestrin_process.h"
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
      "Failed to initialize databases after recovery attempt: unable to open database file. "
      "Delete the databases at " +
      env_.dataFolder().string() + " and relaunch the app.";
  EXPECT_EQ(check.out, "UNKNOWN - " + message + "\n");
  EXPECT_NE(check.err.find(message + "\n"), std::string::npos) << check.err;
  EXPECT_EQ(runKestrinProcess({"--daemon"}).exitStatus, 1);
}

TEST_F(CommandLineTest, LockedDatabaseIsOneUnknownLineWithoutAdviceToDelete) {
  { auto manager = env_.openDatabases(); }
  // Another program holds the file for itself: no one else can even read it.
  SQLite::Database holder((env_.dataFolder() / "metrics.db").string(), SQLite::OPEN_READWRITE);
  holder.exec("PRAGMA locking_mode=EXCLUSIVE");
  holder.exec("BEGIN EXCLUSIVE");
  const auto check = runKestrinProcess({"pressure"});
  EXPECT_EQ(check.exitStatus, 3);
  EXPECT_TRUE(check.out.starts_with("UNKNOWN - ")) << check.out;
  EXPECT_NE(check.out.find("database is locked"), std::string::npos) << check.out;
  EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), 1);
  EXPECT_EQ((check.out + check.err).find("Delete the databases"), std::string::npos);
  holder.exec("COMMIT");
}

TEST_F(CommandLineTest, HostNameAndThresholdTextsKeepTheCheckOnOneLine) {
  { auto manager = env_.openDatabases(); }
  testing::writeFile(env_.path() / "system/etc/machine-info", "PRETTY_HOSTNAME='Lab | Mac'\n");
  const auto check = runKestrinProcess({"rejected", "-w", "1\n|2", "-c", "x|"});
  EXPECT_EQ(check.out, "OK - Lab / Mac: no rejected requests | rejected=0;1 /2;x/;0\n");
}

TEST_F(CommandLineTest, StatusCheckOfAHungToolIsUnknownAtTheTimeLimit) {
  env_.installStatusTool("exec sleep 600");
  const auto start = std::chrono::steady_clock::now();
  const auto status = runKestrinProcess({"status"});
  EXPECT_EQ(status.out, "UNKNOWN - AssetCacheManagerUtil not available | active=0\n");
  EXPECT_EQ(status.exitStatus, 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            kServiceProbeTimeLimit + std::chrono::seconds(60));
}

TEST_F(CommandLineTest, DaemonStartUpErrors) {
  {
    auto manager = env_.openDatabases();
    manager.setConfig("prometheusUsername", "user");
  }
  auto run = runKestrinProcess({"--daemon", "--port", "70000"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "Error: Invalid port '70000'\n");
  for (const char* port : {"", "+", "-1", "80a", " 80"}) {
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
  run = runKestrinProcess({"--daemon", "--port", "+0"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "Error: Prometheus credentials not configured. Set username and password in "
            "Halvane > Settings > Monitoring.\n");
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
  for (const Case& c : cases) {
    const auto run = runProcess(
        {"/bin/sh",
         {TARNWELL_KEYRING_SESSION, c.keyring, KESTRIN_BINARY, "--daemon", "--port", "+0"},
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
  DaemonProcess first({});
  ASSERT_EQ(first.firstErrorLine(), "Prometheus endpoint listening on port 9210\n");
  DaemonProcess second({"--port", "9210"});
  EXPECT_TRUE(second.firstErrorLine().starts_with("Listener failed: "));
  EXPECT_EQ(second.waitForExit(std::chrono::seconds(10)), 1);
}

}  // namespace
}  // namespace tarnwell
