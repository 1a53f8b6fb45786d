#include "platform/background_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarnwell {

void lowerThreadPriority() {
  // On Linux the nice value belongs to the thread (its id), not to the whole process.
  const auto thread = static_cast<id_t>(::gettid());
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, thread);
  if (errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, thread, std::max(current, kBackgroundNice));
}

}  // namespace tarnwell
