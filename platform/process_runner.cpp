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
#include "platform/tool_report.h"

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
// limit is reached or a stream passes kMaxCapturedOutput (false then).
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
        const size_t room = kMaxCapturedOutput - text.size();
        text.append(buffer.data(), std::min(room, static_cast<size_t>(n)));
        if (static_cast<size_t>(n) > room) {
          result.outputTooLong = true;
          return false;
        }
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

// The file actions of a spawned child: standard input from the null device, output and error on
// the given descriptors, and `report`, when given, on the guard's report descriptor.
class SpawnActions {
 public:
  SpawnActions(int output, int error, std::optional<int> report) {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions_, error, STDERR_FILENO);
    if (report) ::posix_spawn_file_actions_adddup2(&actions_, *report, kToolReportDescriptor);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }

  [[nodiscard]] const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// Starts `program` with `arguments` (argv[0] included) through posix_spawn, which neither copies
// this process (a large one would pay for its page tables) nor runs anything of it in the child.
pid_t spawn(const std::filesystem::path& program, std::vector<std::string> arguments,
            const SpawnActions& actions, short flags) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = 0;
  const int error =
      ::posix_spawn(&pid, program.c_str(), actions.get(), &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    throw ProcessStartError("cannot start " + program.string() + ": " + errnoText(error));
  }
  return pid;
}

std::vector<std::string> commandLine(const ProcessRequest& request) {
  std::vector<std::string> arguments{request.program.string()};
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  return arguments;
}

const std::filesystem::path& toolGuard() {
  static const std::filesystem::path guard = paths::executableDirectory() / kToolGuardProgram;
  return guard;
}

// Starts the request's program under its guard, which reports on `report`.
pid_t startGuardedTool(const ProcessRequest& request, int output, int error, int report) {
  std::vector<std::string> arguments{toolGuard().string(), std::to_string(::getpid())};
  for (auto& argument : commandLine(request)) arguments.push_back(std::move(argument));
  // The guard leads a group of its own: a kill of this process's group leaves it to end the tool.
  return spawn(toolGuard(), std::move(arguments), SpawnActions(output, error, report),
               POSIX_SPAWN_SETPGROUP);
}

// How the tool ended, from its guard's report, read once the guard has been reaped.
void readToolReport(const ProcessRequest& request, const FileDescriptor& report,
                    const ProcessResult& guardEnd, ProcessResult& result) {
  ToolReport message;
  if (::read(report.get(), &message, sizeof message) != sizeof message) {
    // Killed from outside: the tool died with it (its own parent-death signal).
    if (guardEnd.terminationSignal) {
      result.terminationSignal = guardEnd.terminationSignal;
      result.exitStatus = guardEnd.exitStatus;
      return;
    }
    throw ProcessStartError("cannot start " + request.program.string() +
                            ": its guard ended with status " + std::to_string(guardEnd.exitStatus));
  }
  switch (message.kind) {
    case ToolReport::Kind::notStarted:
      throw ProcessStartError("cannot start " + request.program.string() + ": " +
                              errnoText(message.value));
    case ToolReport::Kind::signalled:
      result.terminationSignal = message.value;
      result.exitStatus = 128 + message.value;
      return;
    case ToolReport::Kind::exited:
      result.exitStatus = message.value;
      return;
  }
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

pid_t startDetachedChild(const ProcessRequest& request, int output, int error) {
  return spawn(request.program, commandLine(request), SpawnActions(output, error, std::nullopt),
               POSIX_SPAWN_SETSID);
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
  // A missing program fails here, before a guard is started for it.
  if (::access(request.program.c_str(), X_OK) != 0) {
    throw ProcessStartError("cannot start " + request.program.string() + ": " + errnoText(errno));
  }
  OutputStream out = openOutputStream(request.standardOutput, false);
  OutputStream err = openOutputStream(request.standardError, false);
  int reportEnds[2];
  if (::pipe2(reportEnds, O_CLOEXEC) != 0) throw ProcessStartError("pipe: " + errnoText(errno));
  const FileDescriptor report(reportEnds[0]);
  FileDescriptor reportWrite(reportEnds[1]);
  const WaitLimit limit(request);
  const pid_t guard =
      startGuardedTool(request, out.childEnd.get(), err.childEnd.get(), reportWrite.get());
  reportWrite.reset();
  out.childEnd.reset();
  err.childEnd.reset();

  ProcessResult result;
  const bool drained = drainPipes(out.parentEnd, result.standardOutput, err.parentEnd,
                                  result.standardError, limit, result);
  // SIGTERM asks the guard to end the tool's group; the guard is this thread's child, not yet
  // reaped, so the signal cannot reach anyone else.
  if (!drained || !awaitExit(guard, limit, result)) ::kill(guard, SIGTERM);
  ProcessResult guardEnd;
  waitForChild(guard, guardEnd);
  readToolReport(request, report, guardEnd, result);
  return result;
}

}  // namespace tarnwell
