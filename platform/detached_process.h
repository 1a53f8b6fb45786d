#pragma once

#include <sys/types.h>

#include "platform/file_descriptor.h"
#include "platform/process_runner.h"

namespace tarnwell {

// A child that does not need this process: it leads a session of its own and its captured output
// goes to unnamed temporary files rather than pipes, so it runs to its end when this process
// quits or stops watching it (a pipe without a reader would end it at its next write).
class DetachedProcess {
 public:
  // Starts the child; pipe() targets are captured. Throws ProcessStartError.
  explicit DetachedProcess(const ProcessRequest& request);
  DetachedProcess(const DetachedProcess&) = delete;
  DetachedProcess& operator=(const DetachedProcess&) = delete;
  // Never signals the child. One not yet collected stays this process's child: when this
  // process lives on, it waits as a zombie until this process ends.
  ~DetachedProcess() = default;

  // Becomes readable when the child has ended; for an event loop to watch.
  [[nodiscard]] int exitDescriptor() const { return exit_.get(); }

  // Once exitDescriptor() is readable (waits otherwise): how the child ended and what it wrote
  // to its captured streams. Call once.
  [[nodiscard]] ProcessResult collect();

 private:
  FileDescriptor output_;  // reading ends of the captured streams, or none
  FileDescriptor error_;
  pid_t pid_ = 0;
  FileDescriptor exit_;
};

}  // namespace tarnwell
