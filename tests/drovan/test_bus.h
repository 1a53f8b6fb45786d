#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace tarnwell::testing {

// A private session bus (its own dbus-daemon, socket in `folder`) that counts the
// "importComplete" signals of veltrane.tarnwell. Private, so tests running side by side never
// see each other's signals.
class TestBus {
 public:
  explicit TestBus(const std::filesystem::path& folder);
  TestBus(const TestBus&) = delete;
  TestBus& operator=(const TestBus&) = delete;
  ~TestBus();

  // For DBUS_SESSION_BUS_ADDRESS.
  [[nodiscard]] const std::string& address() const { return address_; }
  [[nodiscard]] bool connected() const { return bus_ != nullptr; }

  // Signals seen so far, after waiting until a marker signal sent now has come back (so every
  // signal sent before it has been delivered), or until `timeout`.
  int importCompleteCount(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  static int onSignal(sd_bus_message* message, void* self, sd_bus_error* error);
  void connect();

  std::string address_;
  pid_t daemon_ = -1;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  int importComplete_ = 0;
  int markers_ = 0;
};

}  // namespace tarnwell::testing
