// The guard every system tool runs under, seen from outside: what it signals, how it reports the
// tool's end, and what it leaves open or running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_runner.h"
#include "platform/system_paths.h"
#include "platform/tool_groups.h"
#include "platform/tool_report.h"
#include "tests/support/process_state.h"

extern char** environ;

namespace tarnwell {
namespace {

using namespace std::chrono_literals;

struct GuardRun {
  int waitStatus = 0;
  std::optional<ToolReport> report;
};

// Runs the guard program itself, as the runner does, with this process as its starter.
GuardRun runGuard(const std::vector<std::string>& tool) {
  const auto guard = paths::executableDirectory() / kToolGuardProgram;
  std::vector<std::string> arguments{guard.string(), std::to_string(::getpid())};
  arguments.insert(arguments.end(), tool.begin(), tool.end());
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int report[2];
  EXPECT_EQ(::pipe2(report, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, report[1], kToolReportDescriptor);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, guard.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(report[1]);
  GuardRun run;
  if (error == 0) {
    ::waitpid(pid, &run.waitStatus, 0);
    ToolReport message;
    if (::read(report[0], &message, sizeof message) == sizeof message) run.report = message;
  }
  ::close(report[0]);
  return run;
}

// However the tool ends, even by a crash signal, the guard exits normally (no core, no repeated
// crash) and says how the tool ended.
TEST(ToolGuard, ReportsHowTheToolEndedAndExitsNormally) {
  const struct {
    const char* name;
    std::vector<std::string> tool;
    ToolReport::Kind kind;
    int value;
  } cases[] = {
      {"exit status", {"/bin/sh", "-c", "exit 3"}, ToolReport::Kind::exited, 3},
      {"SIGSEGV", {"/bin/sh", "-c", "kill -SEGV $$"}, ToolReport::Kind::signalled, SIGSEGV},
      {"SIGABRT", {"/bin/sh", "-c", "kill -ABRT $$"}, ToolReport::Kind::signalled, SIGABRT},
      {"SIGBUS", {"/bin/sh", "-c", "kill -BUS $$"}, ToolReport::Kind::signalled, SIGBUS},
      {"missing program", {"/nonexistent/tool"}, ToolReport::Kind::notStarted, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GuardRun run = runGuard(c.tool);
    ASSERT_TRUE(WIFEXITED(run.waitStatus)) << "guard ended by signal " << WTERMSIG(run.waitStatus);
    ASSERT_TRUE(run.report);
    EXPECT_EQ(run.report->kind, c.kind);
    EXPECT_EQ(run.report->value, c.value);
  }
}

// A tool that ends leaves nothing running in its group, so a child that still holds its output
// cannot make the starter wait out the time limit; a child that left for a session of its own
// is not the guard's to end.
TEST(ToolGuard, WhatTheToolLeftInItsGroupEndsWithIt) {
  ProcessRequest request{"/bin/sh",
                         {"-c",
                          "sleep 600 & echo $!; setsid sleep 600 </dev/null >/dev/null 2>&1 & "
                          "echo $!; while [ \"$(cut -d' ' -f6 /proc/$!/stat)\" != $! ]; do "
                          "sleep 0.01; done"},
                         OutputTarget::pipe(),
                         {}};
  request.timeLimit = 60s;
  const auto result = runProcess(request);
  pid_t inGroup = 0;
  pid_t ownSession = 0;
  std::istringstream(result.standardOutput) >> inGroup >> ownSession;
  ASSERT_GT(inGroup, 0) << result.standardOutput;
  ASSERT_GT(ownSession, 0) << result.standardOutput;
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.succeeded());
  EXPECT_TRUE(testing::processEnds(inGroup));
  EXPECT_TRUE(testing::processRunning(ownSession));
  ::kill(ownSession, SIGKILL);
}

// Has close_range fail with `error` in the calling thread and in whatever it starts, as an older
// kernel or a container's seccomp filter does.
bool refuseCloseRange(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xffff)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A descriptor of the starter's that was not marked close-on-exec (a library's, a plugin
// runner's pipe) is closed in the guard however close_range fails, so the guard never keeps the
// starter's pipes open while the tool runs.
TEST(ToolGuard, ClosesInheritedDescriptorsWhereCloseRangeIsRefused) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Past the descriptors the guard keeps, wherever the test runner left this process's.
  const int leaked[] = {::fcntl(ends[0], F_DUPFD, 10), ::fcntl(ends[1], F_DUPFD, 10)};
  ::close(ends[0]);
  ::close(ends[1]);
  for (const int error : {ENOSYS, EPERM}) {
    SCOPED_TRACE(strerror(error));
    int refusedWith = 0;
    std::string guardDescriptors;
    // The filter stays with this thread and the processes it starts.
    std::thread([&] {
      if (!refuseCloseRange(error)) return;
      const int probe = ::dup(leaked[0]);
      if (::syscall(SYS_close_range, probe, probe, 0) != 0) refusedWith = errno;
      ::close(probe);
      guardDescriptors =
          runProcess({"/bin/sh", {"-c", "ls /proc/$PPID/fd"}, OutputTarget::pipe(), {}})
              .standardOutput;
    }).join();
    ASSERT_EQ(refusedWith, error);
    std::set<int> open;
    std::istringstream listing(guardDescriptors);
    for (int fd = 0; listing >> fd;) open.insert(fd);
    EXPECT_TRUE(open.contains(kToolReportDescriptor)) << guardDescriptors;
    EXPECT_FALSE(open.contains(leaked[0])) << guardDescriptors;
    EXPECT_FALSE(open.contains(leaked[1])) << guardDescriptors;
  }
  ::close(leaked[0]);
  ::close(leaked[1]);
}

// The command line of a process, empty once it has gone (reading it then fails).
std::string commandLineOf(const std::filesystem::path& process) {
  std::string text;
  const int fd = ::open((process / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n = 0; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// True while any process's command line holds `token`.
bool processWithToken(const std::string& token) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    if (commandLineOf(entry.path()).find(token) != std::string::npos) return true;
  }
  return false;
}

// Waits (at most 30 s) until whether a process holds `token` is `wanted`; false if it never was.
bool waitUntilProcessWith(const std::string& token, bool wanted) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (processWithToken(token) != wanted) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Starts `/bin/sleep 600` in the process group `group`.
pid_t startInGroup(pid_t group) {
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, group);
  char sleep[] = "/bin/sleep";
  char duration[] = "600";
  char* argv[] = {sleep, duration, nullptr};
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, sleep, nullptr, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

// A starter in a group of its own runs a hung tool, or hung tools ended at a short time limit
// one after another, and is killed (SIGKILL) or terminated (SIGTERM through its handler) while
// the tool runs or at a moment of its start that moves from round to round. Every
// round, the tool and what it started end, and a process of the starter's group that the tool
// never knew lives on.
TEST(ToolGuard, AStarterThatEndsTakesItsToolAndNothingElse) {
  // In the command lines of the guard, the tool and the tool's child; the last alone has it as
  // an argument of its own.
  const std::string token = "600." + std::to_string(::getpid());
  const std::string toolsChild = std::string("sleep\0", 6) + token;
  const struct {
    int signal;
    std::optional<std::chrono::milliseconds> limit;
  } cases[] = {{SIGKILL, std::nullopt}, {SIGTERM, std::nullopt}, {SIGKILL, 5ms}, {SIGTERM, 5ms}};
  constexpr int kRoundsPerCase = 25;
  int rounds = 0;
  int unrelatedKilled = 0;
  int toolsLeft = 0;
  for (const auto& c : cases) {
    for (int round = 0; round < kRoundsPerCase; ++round, ++rounds) {
      const pid_t starter = ::fork();
      ASSERT_GE(starter, 0);
      if (starter == 0) {
        ::setpgid(0, 0);
        endToolsOnTermination();
        ProcessRequest request{"/bin/sh", {"-c", "sleep " + token + " & wait"}, {}, {}};
        request.timeLimit = c.limit;
        try {
          do {
            (void)runProcess(request);
          } while (c.limit);
        } catch (...) {
        }
        ::_exit(0);
      }
      ::setpgid(starter, starter);
      const pid_t unrelated = startInGroup(starter);
      ASSERT_GT(unrelated, 0);
      // A hung tool is killed in every other round once it has started its child, in the rest
      // during its start; tools ended at their limit one after another, in whatever phase the
      // moment finds them.
      if (c.limit || round % 2 == 1) waitUntilProcessWith(c.limit ? token : toolsChild, true);
      std::this_thread::sleep_for(std::chrono::microseconds((c.limit ? 1000 : 200) * (round % 10)));
      ::kill(starter, c.signal);
      ::waitpid(starter, nullptr, 0);
      if (!waitUntilProcessWith(token, false)) ++toolsLeft;
      if (!testing::processRunning(unrelated)) ++unrelatedKilled;
      ::kill(unrelated, SIGKILL);
      ::waitpid(unrelated, nullptr, 0);
    }
  }
  std::printf("unrelated processes killed: %d of %d; tools left running: %d\n", unrelatedKilled,
              rounds, toolsLeft);
  EXPECT_EQ(unrelatedKilled, 0);
  EXPECT_EQ(toolsLeft, 0);
}

}  // namespace
}  // namespace tarnwell
