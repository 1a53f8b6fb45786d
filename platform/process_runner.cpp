#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/system_paths.h"
#include "platform/tool_groups.h"

extern char** environ;

namespace tarnwell {
namespace {

std::string errnoText(int error) { return std::strerror(error); }

// A file of the temporary directory that no name leads to: it goes when its last descriptor does.
FileDescriptor unnamedFile() {
  std::string pattern = (paths::temporaryDirectory() / "tarnwell-output-XXXXXX").string();
  FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
  if (file.get() < 0) throw ProcessStartError("cannot create " + pattern + ": " + errnoText(errno));
  ::unlink(pattern.c_str());
  return file;
}

using Clock = std::chrono::steady_clock;

// When the wait for a child ends early: its time limit, or a stop request seen within 50 ms.
class WaitLimit {
 public:
  explicit WaitLimit(const ProcessRequest& request) : stop_(request.stop) {
    if (request.timeLimit) deadline_ = Clock::now() + *request.timeLimit;
  }

  [[nodiscard]] bool limited() const { return deadline_.has_value() || stop_.stop_possible(); }

  // Milliseconds for the next poll: -1 without a limit.
  [[nodiscard]] int pollTimeout() const {
    if (!limited()) return -1;
    auto wait = std::chrono::milliseconds(stop_.stop_possible() ? 50 : 60'000);
    if (deadline_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
      wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    return static_cast<int>(wait.count());
  }

  // Marks the result when the limit is reached; true then.
  bool reached(ProcessResult& result) const {
    if (stop_.stop_requested()) result.stopped = true;
    if (deadline_ && Clock::now() >= *deadline_) result.timedOut = true;
    return result.stopped || result.timedOut;
  }

 private:
  std::optional<Clock::time_point> deadline_;
  std::stop_token stop_;
};

// Drains both pipes together so a child filling one of them never blocks; stops early when the
// limit is reached (false then).
bool drainPipes(FileDescriptor& out, std::string& outText, FileDescriptor& err,
                std::string& errText, const WaitLimit& limit, ProcessResult& result) {
  std::array<char, 65536> buffer;
  while (out.get() >= 0 || err.get() >= 0) {
    if (limit.reached(result)) return false;
    std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), limit.pollTimeout()) < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      auto& fd = i == 0 ? out : err;
      auto& text = i == 0 ? outText : errText;
      const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n > 0) {
        text.append(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fd.reset();
      }
    }
  }
  return true;
}

// Waits for the child to end by itself within the limit; false when the limit came first. A
// pidfd wakes the wait the moment the child ends (a status tool takes a few milliseconds, and
// sleeping in steps would cost more than the tool).
bool awaitExit(pid_t pid, const WaitLimit& limit, ProcessResult& result) {
  if (!limit.limited()) return true;
  const FileDescriptor exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    if (limit.reached(result)) break;
    if (exited.get() >= 0) {
      pollfd entry{exited.get(), POLLIN, 0};
      ::poll(&entry, 1, limit.pollTimeout());
    } else {
      // Out of descriptors: look again in small steps.
      ::usleep(static_cast<useconds_t>(std::min(limit.pollTimeout(), 10) * 1000));
    }
  }
  return false;
}

// What the child needs between fork and exec, prepared before the fork: from there on it may call
// only what is safe in a signal handler, as other threads of this process may hold locks.
struct ChildSetup {
  const char* program;
  char* const* argv;
  int output;
  int error;
  pid_t parent;
  pid_t parentGroup;
  ChildTie tie;
  int statusPipe;
};

// Puts `from` on `to` for the program, keeping it open across exec.
bool moveDescriptor(int from, int to) {
  if (from == to) return ::fcntl(to, F_SETFD, 0) == 0;
  return ::dup2(from, to) == to;
}

// Tells the parent why the program could not be started, and ends the child.
[[noreturn]] void failStart(const ChildSetup& setup, int error) {
  (void)!::write(setup.statusPipe, &error, sizeof error);
  ::_exit(127);
}

// Handlers of this process must not run in a child once signals are let through again; exec
// would reset them only later.
void resetSignalHandlers() {
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL) continue;
    current.sa_handler = SIG_DFL;
    current.sa_flags = 0;
    ::sigaction(signal, &current, nullptr);
  }
}

[[noreturn]] void execProgram(const ChildSetup& setup, const sigset_t& originalMask) {
  if (!moveDescriptor(setup.output, STDOUT_FILENO)) failStart(setup, errno);
  if (!moveDescriptor(setup.error, STDERR_FILENO)) failStart(setup, errno);
  const int input = ::open("/dev/null", O_RDONLY);
  if (input < 0 || (input != STDIN_FILENO && ::dup2(input, STDIN_FILENO) != STDIN_FILENO)) {
    failStart(setup, errno);
  }
  if (input != STDIN_FILENO) ::close(input);
  ::pthread_sigmask(SIG_SETMASK, &originalMask, nullptr);
  ::execve(setup.program, setup.argv, environ);
  failStart(setup, errno);
}

// The signal that has a tool's guard end the tool: sent by the starter at a time limit, and by
// the kernel when the thread that started the tool ends. No one sends it to a process group, so
// a SIGTERM to the group is left to the tool to answer.
int endToolSignal() { return SIGRTMAX; }

// The starter's process group, as the guard saw it when it began.
std::atomic<pid_t> starterGroup{0};

// Kills the tool's process group, and with it all the tool started. The guard steps into its
// starter's group first, so that it lives on to reap the tool; where that group is gone, it dies
// with the rest.
void endToolGroup(int /*signal*/) {
  const pid_t toolGroup = ::getpgrp();
  if (::setpgid(0, starterGroup.load()) == 0) {
    ::kill(-toolGroup, SIGKILL);
  } else {
    ::kill(0, SIGKILL);
  }
}

// Ends the guard as the tool ended, so the starter reads the tool's own status.
[[noreturn]] void endAsTool(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), signal);
    ::_exit(128 + signal);
  }
  ::_exit(WEXITSTATUS(status));
}

// A tool runs under a guard that leads its process group and outlives nothing: when the starting
// thread ends, however it ends, even by SIGKILL, the guard kills the group, and with it what the
// tool started (the tool's own parent-death signal would reach the tool alone).
[[noreturn]] void guardTool(const ChildSetup& setup, const sigset_t& originalMask) {
  if (::setpgid(0, 0) != 0) failStart(setup, errno);
  starterGroup = setup.parentGroup;
  struct sigaction onEnd {};
  onEnd.sa_handler = endToolGroup;
  if (::sigaction(endToolSignal(), &onEnd, nullptr) != 0) failStart(setup, errno);
  if (::prctl(PR_SET_PDEATHSIG, endToolSignal()) != 0) failStart(setup, errno);
  // The parent may have ended before the line above: then nothing would end this child.
  if (::getppid() != setup.parent) ::_exit(127);
  sigset_t end;
  sigemptyset(&end);
  sigaddset(&end, endToolSignal());
  ::pthread_sigmask(SIG_UNBLOCK, &end, nullptr);

  const pid_t guard = ::getpid();
  const pid_t tool = ::fork();
  if (tool < 0) failStart(setup, errno);
  if (tool == 0) {
    ::signal(endToolSignal(), SIG_DFL);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != guard) ::_exit(127);
    execProgram(setup, originalMask);
  }
  // The guard holds nothing open: a connection or pipe of the starter closes when it says so.
  ::close_range(0, ~0U, 0);
  int status = 0;
  while (::waitpid(tool, &status, 0) < 0) {
    if (errno != EINTR) ::_exit(127);
  }
  endAsTool(status);
}

[[noreturn]] void execChild(const ChildSetup& setup, const sigset_t& originalMask) {
  resetSignalHandlers();
  if (setup.tie == ChildTie::tool) guardTool(setup, originalMask);
  if (::setsid() < 0) failStart(setup, errno);
  execProgram(setup, originalMask);
}

}  // namespace

OutputStream openOutputStream(const OutputTarget& target, bool captureInFile) {
  OutputStream stream;
  switch (target.kind) {
    case OutputTarget::Kind::null:
      stream.childEnd.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
      if (stream.childEnd.get() < 0) throw ProcessStartError("/dev/null: " + errnoText(errno));
      return stream;
    case OutputTarget::Kind::file:
    case OutputTarget::Kind::newFile:
      stream.childEnd.reset(
          target.kind == OutputTarget::Kind::file
              ? ::open(target.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
              : ::open(target.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600));
      if (stream.childEnd.get() < 0) {
        throw ProcessStartError("cannot open " + target.file.string() + ": " + errnoText(errno));
      }
      return stream;
    case OutputTarget::Kind::pipe:
      break;
  }
  if (captureInFile) {
    stream.parentEnd = unnamedFile();
    stream.childEnd.reset(::fcntl(stream.parentEnd.get(), F_DUPFD_CLOEXEC, 0));
    if (stream.childEnd.get() < 0) throw ProcessStartError("dup: " + errnoText(errno));
    return stream;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessStartError("pipe: " + errnoText(errno));
  stream.parentEnd.reset(fds[0]);
  stream.childEnd.reset(fds[1]);
  return stream;
}

pid_t startChild(const ProcessRequest& request, int output, int error, ChildTie tie) {
  std::vector<std::string> argvStorage;
  argvStorage.reserve(request.arguments.size() + 1);
  argvStorage.push_back(request.program.string());
  argvStorage.insert(argvStorage.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  argv.reserve(argvStorage.size() + 1);
  for (auto& argument : argvStorage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The child reports a failed exec here; a successful one closes it.
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) throw ProcessStartError("pipe: " + errnoText(errno));
  FileDescriptor statusRead(status[0]);
  FileDescriptor statusWrite(status[1]);
  const ChildSetup setup{argvStorage.front().c_str(),
                         argv.data(),
                         output,
                         error,
                         ::getpid(),
                         ::getpgrp(),
                         tie,
                         statusWrite.get()};

  // With every signal held off, a termination signal finds a new tool's group already recorded,
  // and no handler of this process runs in the child.
  sigset_t all;
  sigset_t original;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &original);
  const pid_t pid = ::fork();
  if (pid == 0) execChild(setup, original);
  const int forkError = errno;
  if (pid > 0 && tie == ChildTie::tool) {
    // Set from both sides, so a kill of the group cannot come before the group exists.
    ::setpgid(pid, pid);
    tool_groups::add(pid);
  }
  ::pthread_sigmask(SIG_SETMASK, &original, nullptr);
  if (pid < 0) {
    throw ProcessStartError("cannot start " + request.program.string() + ": " +
                            errnoText(forkError));
  }

  statusWrite.reset();
  int execError = 0;
  ssize_t n = 0;
  while ((n = ::read(statusRead.get(), &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  if (n == sizeof execError) {
    ProcessResult ignored;
    waitForChild(pid, ignored);
    throw ProcessStartError("cannot start " + request.program.string() + ": " +
                            errnoText(execError));
  }
  return pid;
}

void waitForChild(pid_t pid, ProcessResult& result) {
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) throw ProcessStartError("waitid: " + errnoText(errno));
  }
  tool_groups::remove(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw ProcessStartError("waitpid: " + errnoText(errno));
  }
  if (WIFSIGNALED(status)) {
    result.terminationSignal = WTERMSIG(status);
    result.exitStatus = 128 + WTERMSIG(status);
  } else {
    result.exitStatus = WEXITSTATUS(status);
  }
}

ProcessResult runProcess(const ProcessRequest& request) {
  // A missing program fails here without a fork, whose copy of a large descriptor table (an
  // exporter holding many connections) costs far more than the look.
  if (::access(request.program.c_str(), X_OK) != 0) {
    throw ProcessStartError("cannot start " + request.program.string() + ": " + errnoText(errno));
  }
  OutputStream out = openOutputStream(request.standardOutput, false);
  OutputStream err = openOutputStream(request.standardError, false);
  const WaitLimit limit(request);
  const pid_t pid = startChild(request, out.childEnd.get(), err.childEnd.get(), ChildTie::tool);
  out.childEnd.reset();
  err.childEnd.reset();

  ProcessResult result;
  const bool drained = drainPipes(out.parentEnd, result.standardOutput, err.parentEnd,
                                  result.standardError, limit, result);
  // The guard ends the tool's group and reaps the tool, so no tool is left unreaped.
  if (!drained || !awaitExit(pid, limit, result)) ::kill(pid, endToolSignal());
  waitForChild(pid, result);
  return result;
}

}  // namespace tarnwell
