#pragma once

namespace tarnwell {

// From now on SIGTERM and SIGINT call `cleanUp` (none, or a function that is safe in a signal
// handler) and end this process by that signal with its default action, so whoever started it
// sees how it ended. The guards of the tools it is running then end the tools' groups: their
// parent-death signal comes as this process goes.
void endToolsOnTermination(void (*cleanUp)() = nullptr);

}  // namespace tarnwell
