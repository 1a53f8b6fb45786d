#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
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

// The most runProcess keeps of one pipe() stream. A status answer is a few hundred bytes; larger
// outputs go to files, which are not limited.
inline constexpr size_t kMaxCapturedOutput = size_t{1} << 20;

struct ProcessResult {
  int exitStatus = 0;                    // meaningful when the child exited
  std::optional<int> terminationSignal;  // set when a signal ended the child
  std::string standardOutput;            // filled for OutputTarget::pipe()
  std::string standardError;             // filled for OutputTarget::pipe()
  bool timedOut = false;                 // killed at the request's time limit
  bool stopped = false;                  // killed on the request's stop token
  // Killed when a pipe() stream passed kMaxCapturedOutput; the text ends at that size.
  bool outputTooLong = false;

  [[nodiscard]] bool succeeded() const {
    return !terminationSignal && exitStatus == 0 && !timedOut && !stopped && !outputTooLong;
  }
};

// The child could not be started (missing program, no permission, output file not writable).
class ProcessStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs a program with an argument vector, never through a shell, and waits for it, at most for
// the request's time limit or until its stop token asks. Standard input is the null device.
//
// The program runs as a tool of this process, under a small guard program (kToolGuardProgram,
// beside the running executable) that puts it in a process group of its own and kills that group
// when the tool ends, at the limit, and when the thread that started it ends, however it ends
// (the parent-death signal: start it from a thread that waits for it). Nothing but that group is
// ever signalled. Throws ProcessStartError, also when the program cannot be executed.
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

// Starts the program detached: in a session of its own, away from this process's terminal and
// signals, outliving this process; standard input from the null device, output and error on the
// given descriptors. Throws ProcessStartError, also when the program cannot be executed.
pid_t startDetachedChild(const ProcessRequest& request, int output, int error);

// Waits for a child that this process started and records how it ended.
void waitForChild(pid_t pid, ProcessResult& result);

}  // namespace tarnwell
