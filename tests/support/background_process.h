#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tarnwell::testing {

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

  void sendSignal(int signal) const { ::kill(pid_, signal); }

  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int errFd_ = -1;
  std::string err_;
  std::optional<int> exitStatus_;
};

}  // namespace tarnwell::testing
