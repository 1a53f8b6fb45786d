#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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

OutputStream openOutputStream(const OutputTarget& target, bool captureInFile) {
  OutputStream stream;
  switch (target.kind) {
    case OutputTarget::Kind::Null:
      stream.childEnd.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
      if (stream.childEnd.get() < 0) throw ProcessStartError("/dev/null: " + errnoText(errno));
      return stream;
    case OutputTarget::Kind::File:
      stream.childEnd.reset(
          ::open(target.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (stream.childEnd.get() < 0) {
        throw ProcessStartError("cannot open " + target.file.string() + ": " + errnoText(errno));
      }
      return stream;
    case OutputTarget::Kind::Pipe:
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

pid_t startChild(const ProcessRequest& request, int output, int error, bool ownSession) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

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
  const pid_t pid = startChild(request, out.childEnd.get(), err.childEnd.get(), false);
  out.childEnd.reset();
  err.childEnd.reset();

  ProcessResult result;
  drainPipes(out.parentEnd, result.standardOutput, err.parentEnd, result.standardError);
  waitForChild(pid, result);
  return result;
}

}  // namespace tarnwell
