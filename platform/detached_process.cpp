#include "platform/detached_process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace tarnwell {
namespace {

// Everything written to an unnamed capture file, from its start.
std::string readCaptured(const FileDescriptor& file) {
  std::string text;
  if (file.get() < 0) return text;
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n =
        ::pread(file.get(), buffer.data(), buffer.size(), static_cast<off_t>(text.size()));
    if (n > 0) {
      text.append(buffer.data(), static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

}  // namespace

DetachedProcess::DetachedProcess(const ProcessRequest& request) {
  OutputStream out = openOutputStream(request.standardOutput, true);
  OutputStream err = openOutputStream(request.standardError, true);
  pid_ = startDetachedChild(request, out.childEnd.get(), err.childEnd.get());
  output_ = std::move(out.parentEnd);
  error_ = std::move(err.parentEnd);
  // A pidfd: no signal handler and no thread needed to learn of the end. The child is not
  // reaped before collect(), so its pid cannot be reused meanwhile.
  exit_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  if (exit_.get() < 0) {
    // Only when out of descriptors: the child runs on unwatched, and the caller hears so.
    throw ProcessStartError(std::string("cannot watch the started child: ") + std::strerror(errno));
  }
}

ProcessResult DetachedProcess::collect() {
  ProcessResult result;
  waitForChild(pid_, result);
  result.standardOutput = readCaptured(output_);
  result.standardError = readCaptured(error_);
  return result;
}

}  // namespace tarnwell
