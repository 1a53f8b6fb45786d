// The guard a system tool runs under, started by the process runner:
//
//   tarnwell-tool-guard STARTER_PID PROGRAM [ARGUMENT...]
//
// It starts PROGRAM in a process group of its own, ends that group when the tool ends or when the
// starter goes (its parent-death signal) or asks (SIGTERM), and reports how the tool ended on
// descriptor 3. Standard input, output and error are the tool's. It links nothing but the C
// library, so starting it costs about what starting the tool costs.
//
// The only process group it ever signals is the tool's, whose id is the tool's pid, and only
// while the tool is not yet reaped, so that id cannot have passed to anyone else.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <initializer_list>

#include "platform/tool_report.h"

namespace {

using tarnwell::kToolReportDescriptor;
using tarnwell::ToolReport;

constexpr int kFirstInherited = kToolReportDescriptor + 1;

void report(ToolReport::Kind kind, int value) {
  const ToolReport message{kind, value};
  (void)!::write(kToolReportDescriptor, &message, sizeof message);
}

// Closes every descriptor past the report's, also where close_range is refused (an older kernel, a
// seccomp filter): one of the starter's left open here would keep its pipes open while the tool
// runs.
void closeInherited() {
  if (::syscall(SYS_close_range, kFirstInherited, ~0U, 0) == 0) return;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds)) {
      const long fd = std::strtol(entry->d_name, nullptr, 10);
      if (fd >= kFirstInherited && fd != ::dirfd(fds)) ::close(static_cast<int>(fd));
    }
    ::closedir(fds);
    return;
  }
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (long fd = kFirstInherited; fd < limit && fd <= INT_MAX; ++fd) ::close(static_cast<int>(fd));
}

// Kills the tool's group: the tool and whatever it started that stayed in its group.
void endGroup(pid_t tool) {
  if (tool > 1) ::kill(-tool, SIGKILL);
}

// In the forked child: the tool joins a group of its own before anything else, so an end of the
// guard from here on finds the group; it dies with the guard, even when the guard is killed.
[[noreturn]] void execTool(char** argv, pid_t guard, const sigset_t& mask, const rlimit& core,
                           int startFailure) {
  if (::setpgid(0, 0) == 0 && ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0) {
    if (::getppid() != guard) ::_exit(127);
    ::setrlimit(RLIMIT_CORE, &core);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::execv(argv[0], argv);
  }
  const int error = errno;
  (void)!::write(startFailure, &error, sizeof error);
  ::_exit(127);
}

// Waits for the tool to end while every signal that asks for its end is held for sigwait, so no
// handler runs and a repeated parent-death signal only kills the same group again. Ends the group
// and reaps the tool; its wait status.
int waitForTool(pid_t tool, const sigset_t& held) {
  for (;;) {
    siginfo_t ended{};
    if (::waitid(P_PID, static_cast<id_t>(tool), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == tool) {
      break;
    }
    int signal = 0;
    if (::sigwait(&held, &signal) == 0 && signal != SIGCHLD) endGroup(tool);
  }
  // A tool that ended leaves nothing running in its group, as a service manager would have it.
  endGroup(tool);
  int status = 0;
  while (::waitpid(tool, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 127;
  const pid_t starter = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));

  sigset_t held;
  sigemptyset(&held);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&held, signal);
  sigset_t mask;
  ::sigprocmask(SIG_BLOCK, &held, &mask);
  // An ignored SIGCHLD would have the kernel reap the tool before its status is read.
  ::signal(SIGCHLD, SIG_DFL);
  // Held before it is asked for, so an early parent-death signal waits for the tool's group.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != starter) return 127;
  // No core of the guard: the tool's crash is reported, never repeated here.
  rlimit core{};
  ::getrlimit(RLIMIT_CORE, &core);
  const rlimit noCore{0, core.rlim_max};
  ::setrlimit(RLIMIT_CORE, &noCore);

  closeInherited();
  ::fcntl(kToolReportDescriptor, F_SETFD, FD_CLOEXEC);
  int startFailure[2];
  if (::pipe2(startFailure, O_CLOEXEC) != 0) {
    report(ToolReport::Kind::notStarted, errno);
    return 127;
  }
  const pid_t guard = ::getpid();
  const pid_t tool = ::fork();
  if (tool < 0) {
    report(ToolReport::Kind::notStarted, errno);
    return 127;
  }
  if (tool == 0) execTool(argv + 2, guard, mask, core, startFailure[1]);
  // From both sides, so the group exists before the guard may kill it.
  ::setpgid(tool, tool);
  ::close(startFailure[1]);
  // The tool's output reaches the starter from the tool's group alone.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::close(fd);

  int error = 0;
  const bool started = ::read(startFailure[0], &error, sizeof error) != sizeof error;
  ::close(startFailure[0]);
  const int status = waitForTool(tool, held);
  if (!started) {
    report(ToolReport::Kind::notStarted, error);
  } else if (WIFSIGNALED(status)) {
    report(ToolReport::Kind::signalled, WTERMSIG(status));
  } else {
    report(ToolReport::Kind::exited, WEXITSTATUS(status));
  }
  return 0;
}
