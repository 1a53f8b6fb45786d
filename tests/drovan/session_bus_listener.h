#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <string>

namespace tarnwell::testing {

// Counts "importComplete" signals of veltrane.tarnwell on the session bus of the test.
class SessionBusListener {
 public:
  SessionBusListener();
  SessionBusListener(const SessionBusListener&) = delete;
  SessionBusListener& operator=(const SessionBusListener&) = delete;
  ~SessionBusListener();

  [[nodiscard]] bool connected() const { return bus_ != nullptr; }

  // Signals seen so far, after waiting until a marker signal sent now has come back (so every
  // signal sent before it has been delivered), or until `timeout`.
  int importCompleteCount(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  static int onSignal(sd_bus_message* message, void* self, sd_bus_error* error);

  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  int importComplete_ = 0;
  int markers_ = 0;
};

}  // namespace tarnwell::testing
