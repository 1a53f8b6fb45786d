/*
 * Runs the caching service's status tool once and sorts the run into an outcome. A start failure,
 * time limit or stop means the tool is not available. A failed exit keeps its status or signal,
 * and only output that parses is reported.
 */
#include "platform/service_probe.h"

#include <utility>

#include "platform/process_runner.h"
#include "platform/system_paths.h"

namespace tarnwell {

ServiceProbeResult probeServiceStatus(std::stop_token stop, std::chrono::milliseconds timeLimit) {
  ProcessRequest request{paths::systemPath(paths::kServiceTool),
                         {"status", "--json"},
                         OutputTarget::pipe(),
                         OutputTarget::null()};
  request.timeLimit = timeLimit;
  request.stop = std::move(stop);
  ProcessResult run;
  try {
    run = runProcess(request);
  } catch (const ProcessStartError&) {
    return {ServiceProbeResult::Outcome::notAvailable, 0, std::nullopt};
  }
  // Checked before success, so a run killed at the limit or by the stop never reaches the parser.
  if (run.timedOut || run.stopped) return {ServiceProbeResult::Outcome::notAvailable, 0, {}};
  if (run.outputTooLong) return {ServiceProbeResult::Outcome::unparsable, 0, std::nullopt};
  if (!run.succeeded()) {
    // A signal that ended the tool is reported in place of its exit status.
    return {ServiceProbeResult::Outcome::failed, run.terminationSignal.value_or(run.exitStatus),
            std::nullopt};
  }
  auto status = parseServiceStatus(run.standardOutput);
  if (!status) return {ServiceProbeResult::Outcome::unparsable, 0, std::nullopt};
  return {ServiceProbeResult::Outcome::reported, 0, status};
}

}  // namespace tarnwell
