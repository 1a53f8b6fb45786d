#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "data/store/database_manager.h"
#include "platform/launch_agent.h"

namespace tarnwell {

// What the launch does with the import helper's agent.
enum class ImportHelperStep { leaveAlone, registerAgent, registerAgain };

// Enabled: again when the helper's time text and the stored one differ (one of them missing
// counts as different), else left alone. Not registered: registered. Waiting for approval or
// not found: left alone.
[[nodiscard]] ImportHelperStep importHelperStep(LaunchAgentStatus status,
                                                const std::optional<std::string>& helperTime,
                                                const std::optional<std::string>& storedTime);

// The file's modification time as ISO 8601 UTC with whole seconds and "Z"; nothing when its
// attributes cannot be read.
[[nodiscard]] std::optional<std::string> helperTimeText(const std::filesystem::path& helper);

// Registers the import helper's agent, or registers it again after the helper file changed,
// and remembers the helper's time in `helperBinaryMtime` once registered. Logs what it did; a
// failure to register is logged, changes nothing and is given back.
[[nodiscard]] std::optional<LaunchAgentError> registerImportHelperIfNeeded(
    const DatabaseManager& databases, LaunchAgent& agent);

}  // namespace tarnwell
