#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"

namespace tarnwell {

// Where a child's output stream goes.
struct OutputTarget {
  enum class Kind { Null, Pipe, File };
  Kind kind = Kind::Null;
  std::filesystem::path file;  // only for Kind::File; created or truncated

  static OutputTarget null() { return {}; }
  static OutputTarget pipe() { return {Kind::Pipe, {}}; }
  static OutputTarget toFile(std::filesystem::path path) { return {Kind::File, std::move(path)}; }
};

struct ProcessRequest {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // without the program itself
  OutputTarget standardOutput;
  OutputTarget standardError;
};

struct ProcessResult {
  int exitStatus = 0;                    // meaningful when the child exited
  std::optional<int> terminationSignal;  // set when a signal ended the child
  std::string standardOutput;            // filled for OutputTarget::pipe()
  std::string standardError;             // filled for OutputTarget::pipe()

  [[nodiscard]] bool succeeded() const { return !terminationSignal && exitStatus == 0; }
};

// The child could not be started (missing program, no permission, output file not writable).
class ProcessStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs a program with an argument vector, never through a shell, and waits for it.
// Standard input is the null device. Throws ProcessStartError.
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

// Starts the program with standard input from the null device and its output and error on the
// given descriptors; with `ownSession` the child leads a new session, away from this process's
// terminal and its signals. Throws ProcessStartError.
pid_t startChild(const ProcessRequest& request, int output, int error, bool ownSession);

// Waits for a child that this process started and records how it ended.
void waitForChild(pid_t pid, ProcessResult& result);

}  // namespace tarnwell
