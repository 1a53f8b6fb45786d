#include "platform/tool_groups.h"

#include <signal.h>

#include <array>
#include <atomic>

namespace tarnwell {
namespace {

// Slots hold a group leader's pid or 0. Lock-free atomics, so the signal handler may read them
// while another thread adds or removes.
constexpr size_t kSlots = 256;
std::array<std::atomic<pid_t>, kSlots> groups{};
static_assert(std::atomic<pid_t>::is_always_lock_free);

std::atomic<void (*)()> terminationCleanUp{nullptr};

void onTermination(int signal) {
  tool_groups::killAll();
  if (const auto cleanUp = terminationCleanUp.load()) cleanUp();
  // The signal is blocked while its handler runs: once the default action is back, the raised
  // signal ends the process as the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

}  // namespace

namespace tool_groups {

void add(pid_t leader) noexcept {
  for (auto& slot : groups) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, leader)) return;
  }
}

void remove(pid_t leader) noexcept {
  for (auto& slot : groups) {
    pid_t expected = leader;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void killAll() noexcept {
  for (const auto& slot : groups) {
    if (const pid_t leader = slot.load(); leader > 0) ::kill(-leader, SIGKILL);
  }
}

}  // namespace tool_groups

void endToolsOnTermination(void (*cleanUp)()) {
  terminationCleanUp = cleanUp;
  struct sigaction action {};
  action.sa_handler = onTermination;
  sigemptyset(&action.sa_mask);
  // Either signal holds the other off while the handler runs.
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGINT);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace tarnwell
