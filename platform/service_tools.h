#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_runner.h"

namespace tarnwell {

// The system log's predicate that selects the caching service's messages.
inline constexpr const char* kServiceLogPredicate = "subsystem == \"com.apple.AssetCache\"";

// The sqlite3 shell's ".backup" command for `snapshotPath`, double-quoted with backslash escapes
// the way the shell reads a dot-command argument, so no character of the path can end it.
[[nodiscard]] std::string backupCommand(const std::filesystem::path& snapshotPath);

// Runs the system tool `tool` (resolved under TARNWELL_SYSTEM_ROOT) with `arguments`, standard
// output into `output`, standard error discarded, killing it with everything it started once
// `timeLimit` has passed (ProcessResult::timedOut). Throws ProcessStartError.
ProcessResult runSystemToolWithin(std::string_view tool, std::vector<std::string> arguments,
                                  OutputTarget output, std::chrono::milliseconds timeLimit);

}  // namespace tarnwell
