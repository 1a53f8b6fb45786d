#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/system_paths.h"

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

pid_t startChild(const ProcessRequest& request, int output, int error, ChildGrouping grouping) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (grouping == ChildGrouping::ownSession) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  } else if (grouping == ChildGrouping::ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }

  std::vector<std::string> argvStorage;
  argvStorage.reserve(request.arguments.size() + 1);
  argvStorage.push_back(request.program.string());
  argvStorage.insert(argvStorage.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  argv.reserve(argvStorage.size() + 1);
  for (auto& argument : argvStorage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawnError =
      ::posix_spawn(&pid, argvStorage.front().c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) {
    throw ProcessStartError("cannot start " + request.program.string() + ": " +
                            errnoText(spawnError));
  }
  return pid;
}

void waitForChild(pid_t pid, ProcessResult& result) {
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
  // A missing program fails here without a spawn, whose copy of a large descriptor table (an
  // exporter holding many connections) costs far more than the look.
  if (::access(request.program.c_str(), X_OK) != 0) {
    throw ProcessStartError("cannot start " + request.program.string() + ": " + errnoText(errno));
  }
  OutputStream out = openOutputStream(request.standardOutput, false);
  OutputStream err = openOutputStream(request.standardError, false);
  const WaitLimit limit(request);
  // A limited child gets a group of its own, so a tool it started goes with it.
  const pid_t pid =
      startChild(request, out.childEnd.get(), err.childEnd.get(),
                 limit.limited() ? ChildGrouping::ownGroup : ChildGrouping::inherited);
  out.childEnd.reset();
  err.childEnd.reset();

  ProcessResult result;
  const bool drained = drainPipes(out.parentEnd, result.standardOutput, err.parentEnd,
                                  result.standardError, limit, result);
  if (!drained || !awaitExit(pid, limit, result)) ::kill(-pid, SIGKILL);
  waitForChild(pid, result);
  return result;
}

}  // namespace tarnwell
