#pragma once

#include <sys/types.h>

namespace tarnwell {

// The process groups of the system tools this process is running, so that a termination signal
// can end them, and what they started, before the process goes. Every function here is safe in a
// signal handler.
namespace tool_groups {

// Records the group `leader` heads. Past a few hundred at once the table is full and the group
// goes unrecorded: it still ends with this process, through its guard's parent-death signal.
void add(pid_t leader) noexcept;
// Forgets the group; call before the leader is reaped, so a reused pid is never killed.
void remove(pid_t leader) noexcept;
// Kills every recorded group.
void killAll() noexcept;

}  // namespace tool_groups

// From now on SIGTERM and SIGINT kill the groups of the running tools, call `cleanUp` (none, or
// a function that is safe in a signal handler), and end this process by that signal with its
// default action, so whoever started it sees how it ended.
void endToolsOnTermination(void (*cleanUp)() = nullptr);

}  // namespace tarnwell
