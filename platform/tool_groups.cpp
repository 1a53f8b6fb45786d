#include "platform/tool_groups.h"

#include <signal.h>

#include <atomic>

namespace tarnwell {
namespace {

std::atomic<void (*)()> terminationCleanUp{nullptr};

void onTermination(int signal) {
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
