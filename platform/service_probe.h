#pragma once

#include <chrono>
#include <optional>
#include <stop_token>

#include "platform/service_status.h"

namespace tarnwell {

// One run of the caching service's status tool ("status --json").
struct ServiceProbeResult {
  enum class Outcome { Reported, NotAvailable, Failed, Unparsable };
  Outcome outcome = Outcome::NotAvailable;
  int exitStatus = 0;                   // for Failed: the exit status, or the ending signal
  std::optional<ServiceStatus> status;  // set exactly for Reported
};

// A status tool that has not answered by then is ended and counts as not available.
inline constexpr std::chrono::seconds kServiceProbeTimeLimit{10};

// Runs the status tool (resolved through the system root) and waits for it; blocks the caller.
// A stop request ends the tool at once; the probe then counts as not available.
[[nodiscard]] ServiceProbeResult probeServiceStatus(std::stop_token stop = {});

}  // namespace tarnwell
