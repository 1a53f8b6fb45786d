#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_descriptor.h"

namespace tarnwell {

// Where a child's output stream goes.
struct OutputTarget {
  enum class Kind { null, pipe, file, newFile };
  Kind kind = Kind::null;
  // For Kind::file created or truncated; for Kind::newFile created, never an existing file or a
  // link, readable by the user alone (0600).
  std::filesystem::path file;

  static OutputTarget null() { return {}; }
  static OutputTarget pipe() { return {Kind::pipe, {}}; }
  static OutputTarget toFile(std::filesystem::path path) { return {Kind::file, std::move(path)}; }
  static OutputTarget toNewFile(std::filesystem::path path) {
    return {Kind::newFile, std::move(path)};
  }
};

struct ProcessRequest {
  ProcessRequest(std::filesystem::path program, std::vector<std::string> arguments = {},
                 OutputTarget standardOutput = {}, OutputTarget standardError = {})
      : program(std::move(program)),
        arguments(std::move(arguments)),
        standardOutput(std::move(standardOutput)),
        standardError(std::move(standardError)) {}

  std::filesystem::path program;
  std::vector<std::string> arguments;  // without the program itself
  OutputTarget standardOutput;
  OutputTarget standardError;
  // Past this the child and everything it started are killed; none: no limit.
  std::optional<std::chrono::milliseconds> timeLimit;
  // A stop request kills the child and everything it started as well.
  std::stop_token stop;
};

struct ProcessResult {
  int exitStatus = 0;                    // meaningful when the child exited
  std::optional<int> terminationSignal;  // set when a signal ended the child
  std::string standardOutput;            // filled for OutputTarget::pipe()
  std::string standardError;             // filled for OutputTarget::pipe()
  bool timedOut = false;                 // killed at the request's time limit
  bool stopped = false;                  // killed on the request's stop token

  [[nodiscard]] bool succeeded() const {
    return !terminationSignal && exitStatus == 0 && !timedOut && !stopped;
  }
};

// The child could not be started (missing program, no permission, output file not writable).
class ProcessStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs a program with an argument vector, never through a shell, and waits for it, at most for
// the request's time limit or until its stop token asks. Standard input is the null device. The
// program is started as a tool of this process (ChildTie::tool). Throws ProcessStartError.
ProcessResult runProcess(const ProcessRequest& request);

// The steps runProcess and DetachedProcess share.

// One output stream of a child: the descriptor the child writes to and, for a pipe() target,
// the one this process reads from.
struct OutputStream {
  FileDescriptor childEnd;
  FileDescriptor parentEnd;
};

// With `captureInFile`, a pipe() target is an unnamed temporary file instead of a pipe, read back
// from its start through parentEnd. Throws ProcessStartError.
OutputStream openOutputStream(const OutputTarget& target, bool captureInFile);

// How a child relates to this process. A tool runs under a small guard process that leads a
// process group of its own, so the tool can be killed with everything it started; when the
// thread that started it ends, however it ends, the guard kills that group (the parent-death
// signal: start it from a thread that waits for it). The guard ends as the tool did, and its
// group is recorded for endToolsOnTermination. A detached child leads a session of its own, away
// from this process's terminal and signals, and outlives this process.
enum class ChildTie { tool, detached };

// Starts the program with standard input from the null device and its output and error on the
// given descriptors. Throws ProcessStartError, also when the program cannot be executed.
pid_t startChild(const ProcessRequest& request, int output, int error, ChildTie tie);

// Waits for a child that this process started and records how it ended; a tool's group is
// forgotten before the child is reaped.
void waitForChild(pid_t pid, ProcessResult& result);

}  // namespace tarnwell
