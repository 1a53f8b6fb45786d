#pragma once

#include <chrono>
#include <optional>
#include <stop_token>

#include "platform/service_status.h"

namespace tarnwell {

// The status tool is given this long; a tool still running then is killed with what it started.
constexpr std::chrono::seconds kServiceProbeTimeLimit{10};

// One run of the caching service's status tool ("status --json").
struct ServiceProbeResult {
  enum class Outcome { reported, notAvailable, failed, unparsable };
  Outcome outcome = Outcome::notAvailable;
  int exitStatus = 0;  // for Outcome::failed: the exit status, or the ending signal
  std::optional<ServiceStatus> status;  // set exactly for Outcome::reported
};

// Runs the status tool (resolved through the system root) and waits for it, at most `timeLimit`
// or until `stop` asks; blocks the caller. A tool that cannot be started, runs past the limit or
// is stopped is Outcome::notAvailable.
[[nodiscard]] ServiceProbeResult probeServiceStatus(
    std::stop_token stop = {}, std::chrono::milliseconds timeLimit = kServiceProbeTimeLimit);

}  // namespace tarnwell
