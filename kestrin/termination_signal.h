#pragma once

namespace tarnwell {

// SIGTERM and SIGINT, caught so that a daemon can end what it started before it goes.
class TerminationSignal {
 public:
  // Catches both signals from now on; one instance per process.
  TerminationSignal();
  TerminationSignal(const TerminationSignal&) = delete;
  TerminationSignal& operator=(const TerminationSignal&) = delete;
  ~TerminationSignal();

  // Blocks until one of the signals arrives and returns its number.
  [[nodiscard]] int wait() const;

  // Ends the process by `signal` with its default action, so the parent sees how it ended.
  [[noreturn]] static void endBy(int signal);
};

}  // namespace tarnwell
