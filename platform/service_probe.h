#pragma once

#include <optional>

#include "platform/service_status.h"

namespace tarnwell {

// One run of the caching service's status tool ("status --json").
struct ServiceProbeResult {
  enum class Outcome { Reported, NotAvailable, Failed, Unparsable };
  Outcome outcome = Outcome::NotAvailable;
  int exitStatus = 0;                  // for Failed: the exit status, or the ending signal
  std::optional<ServiceStatus> status;  // set exactly for Reported
};

// Runs the status tool (resolved through the system root) and waits for it; blocks the caller.
[[nodiscard]] ServiceProbeResult probeServiceStatus();

}  // namespace tarnwell
