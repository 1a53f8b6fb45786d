#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/database_manager.h"
#include "platform/process_runner.h"
#include "tests/support/temp_dir.h"

extern char** environ;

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
    ::setenv("TARNWELL_SYSTEM_ROOT", (root_ / "system").c_str(), 1);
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

  void installStatusTool(const std::string& body) const {
    const auto tool = root_ / "system/usr/bin/AssetCacheManagerUtil";
    writeFile(tool, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  }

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
                                               "TARNWELL_SYSTEM_ROOT", "DBUS_SESSION_BUS_ADDRESS"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  TempDir root_;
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

// A program in the background, killed when this object goes away. Its standard error is read
// through a pipe, or written to `errorLog` for a chatty program.
class BackgroundProcess {
 public:
  BackgroundProcess(std::vector<std::string> argv,
                    const std::optional<std::filesystem::path>& errorLog = std::nullopt) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("cannot open a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (errorLog) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog->c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const int spawnError =
        ::posix_spawn(&pid_, argv.front().c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    errFd_ = pipeFds[0];
    if (spawnError != 0) {
      ::close(errFd_);
      throw std::runtime_error("cannot start " + argv.front());
    }
  }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  ~BackgroundProcess() {
    if (!exitStatus_) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    ::close(errFd_);
  }

  // Standard error up to and including its first line, within `timeout`.
  std::string firstErrorLine(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (err_.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd entry{errFd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::read(errFd_, buffer, sizeof buffer);
      if (n <= 0) break;
      err_.append(buffer, static_cast<size_t>(n));
    }
    return err_.substr(0, err_.find('\n') + 1);
  }

  // Waits for the process to end; nothing when it is still running after `timeout`.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitStatus_;
      }
      ::usleep(20'000);
    }
    return std::nullopt;
  }

  [[nodiscard]] const std::string& standardError() const { return err_; }

 private:
  pid_t pid_ = 0;
  int errFd_ = -1;
  std::string err_;
  std::optional<int> exitStatus_;
};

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
