#pragma once

#include <stdlib.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/store/database_manager.h"
#include "platform/process_runner.h"
#include "tests/support/background_process.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"

namespace tarnwell::testing {

// A private machine for one kestrin run: HOME, data folder, TMPDIR and a system root holding a
// fake status tool and a machine-info file. The variables are set for this test process, so
// every child it starts sees them.
class KestrinEnvironment {
 public:
  KestrinEnvironment() {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    std::filesystem::create_directories(root_ / "tmp");
    writeFile(root_ / "system/etc/machine-info", "PRETTY_HOSTNAME=\"Test \\\"Host\\\"\"\n");
  }

  KestrinEnvironment(const KestrinEnvironment&) = delete;
  KestrinEnvironment& operator=(const KestrinEnvironment&) = delete;
  ~KestrinEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  void installStatusTool(const std::string& body) const { system_.installStatusTool(body); }

  [[nodiscard]] std::filesystem::path dataFolder() const { return root_ / "data/Tarnwell"; }

  // Opens (creating) the databases of the data folder, as Halvane would have.
  [[nodiscard]] DatabaseManager openDatabases() const {
    std::filesystem::create_directories(dataFolder());
    return {dataFolder(), std::nullopt};
  }

  [[nodiscard]] const std::filesystem::path& path() const { return root_.path(); }

 private:
  // Set here or by tests; restored when the environment goes away.
  static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "TMPDIR",
                                               "DBUS_SESSION_BUS_ADDRESS"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  TempDir root_;
  FakeSystemRoot system_{root_ / "system"};
};

struct KestrinRun {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

inline KestrinRun runKestrinProcess(const std::vector<std::string>& arguments) {
  const auto result =
      runProcess({KESTRIN_BINARY, arguments, OutputTarget::pipe(), OutputTarget::pipe()});
  return {result.exitStatus, result.standardOutput, result.standardError};
}

// `kestrin --daemon` with the given arguments.
class DaemonProcess : public BackgroundProcess {
 public:
  explicit DaemonProcess(const std::vector<std::string>& arguments)
      : BackgroundProcess(daemonArgv(arguments)) {}

 private:
  static std::vector<std::string> daemonArgv(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{KESTRIN_BINARY, "--daemon"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
};

}  // namespace tarnwell::testing
