#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace tarnwell {
namespace {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~FileDescriptor() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

std::string errnoText(int error) { return std::strerror(error); }

// The child's end of one output stream, and the parent's reading end when it is a pipe.
struct StreamEnds {
  FileDescriptor childEnd;
  FileDescriptor parentEnd;
};

StreamEnds openStream(const OutputTarget& target) {
  StreamEnds ends;
  switch (target.kind) {
    case OutputTarget::Kind::Null:
      ends.childEnd.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
      break;
    case OutputTarget::Kind::File:
      ends.childEnd.reset(
          ::open(target.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (ends.childEnd.get() < 0) {
        throw ProcessStartError("cannot open " + target.file.string() + ": " + errnoText(errno));
      }
      return ends;
    case OutputTarget::Kind::Pipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessStartError("pipe: " + errnoText(errno));
      ends.parentEnd.reset(fds[0]);
      ends.childEnd.reset(fds[1]);
      return ends;
    }
  }
  if (ends.childEnd.get() < 0) throw ProcessStartError("/dev/null: " + errnoText(errno));
  return ends;
}

// Drains both pipes together so a child filling one of them never blocks.
void drainPipes(FileDescriptor& out, std::string& outText, FileDescriptor& err,
                std::string& errText) {
  std::array<char, 65536> buffer;
  while (out.get() >= 0 || err.get() >= 0) {
    std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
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
}

}  // namespace

ProcessResult runProcess(const ProcessRequest& request) {
  // A missing program fails here without a spawn, whose copy of a large descriptor table (an
  // exporter holding many connections) costs far more than the look.
  if (::access(request.program.c_str(), X_OK) != 0) {
    throw ProcessStartError("cannot start " + request.program.string() + ": " + errnoText(errno));
  }
  StreamEnds out = openStream(request.standardOutput);
  StreamEnds err = openStream(request.standardError);
  FileDescriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (input.get() < 0) throw ProcessStartError("/dev/null: " + errnoText(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.childEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.childEnd.get(), STDERR_FILENO);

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
      ::posix_spawn(&pid, argvStorage.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) {
    throw ProcessStartError("cannot start " + request.program.string() + ": " +
                            errnoText(spawnError));
  }
  out.childEnd.reset();
  err.childEnd.reset();
  input.reset();

  ProcessResult result;
  drainPipes(out.parentEnd, result.standardOutput, err.parentEnd, result.standardError);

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
  return result;
}

}  // namespace tarnwell
