/*
 * Decides at launch whether the import helper's launch agent must be registered, and does it. The
 * agent's status and two time texts pick one of three steps: the helper file's modification time
 * and the one stored in the config under the helper key. To register again, the agent is first
 * unregistered. Only after a successful registration is the helper's current time stored, so the
 * next launch finds the two equal and leaves the agent alone. A failed registration is logged and
 * handed back, and nothing is stored.
 */
#include "app/shell/import_helper_registration.h"

#include <sys/stat.h>

#include <chrono>

#include "data/store/config_store.h"
#include "data/store/time_text.h"
#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "App";

}  // namespace

ImportHelperStep importHelperStep(LaunchAgentStatus status,
                                  const std::optional<std::string>& helperTime,
                                  const std::optional<std::string>& storedTime) {
  switch (status) {
    case LaunchAgentStatus::enabled:
      // Two missing times also compare equal, so an enabled agent with neither time is left alone.
      return helperTime == storedTime ? ImportHelperStep::leaveAlone
                                      : ImportHelperStep::registerAgain;
    case LaunchAgentStatus::notRegistered:
      return ImportHelperStep::registerAgent;
    case LaunchAgentStatus::requiresApproval:
    case LaunchAgentStatus::notFound:
      break;
  }
  return ImportHelperStep::leaveAlone;
}

std::optional<std::string> helperTimeText(const std::filesystem::path& helper) {
  struct stat attributes {};
  if (::stat(helper.c_str(), &attributes) != 0) return std::nullopt;
  // Only the whole seconds of st_mtim are kept, so a rewrite within the same second gives the same
  // text.
  return internetDateTime(Instant(std::chrono::seconds(attributes.st_mtim.tv_sec)));
}

std::optional<LaunchAgentError> registerImportHelperIfNeeded(const DatabaseManager& databases,
                                                             LaunchAgent& agent) {
  const LaunchAgentStatus status = agent.status();
  const auto helperTime = helperTimeText(agent.programPath());
  const auto storedTime = databases.config().stored(config_keys::kHelperBinaryMtime);
  switch (importHelperStep(status, helperTime, storedTime)) {
    case ImportHelperStep::leaveAlone:
      return std::nullopt;
    case ImportHelperStep::registerAgain:
      Log::info(kCategory, "drovan binary changed — re-registering launch agent");
      // A failure here is ignored: registering again is tried all the same.
      (void)agent.unregisterAgent();
      break;
    case ImportHelperStep::registerAgent:
      break;
  }
  if (auto failure = agent.registerAgent()) {
    Log::error(kCategory,
               strformat("Failed to register import helper: %s", failure->description.c_str()));
    return failure;
  }
  // The time is read again after registering; when it cannot be read, the stored value stays as it
  // was.
  if (const auto time = helperTimeText(agent.programPath())) {
    databases.setConfig(config_keys::kHelperBinaryMtime.name, *time);
  }
  Log::info(kCategory, "drovan launch agent registered");
  return std::nullopt;
}

}  // namespace tarnwell
