#include "tests/drovan/session_bus_listener.h"

#include <cstring>

namespace tarnwell::testing {
namespace {

constexpr const char* kPath = "/veltrane/tarnwell";
constexpr const char* kInterface = "veltrane.tarnwell";
constexpr const char* kMarker = "testMarker";

}  // namespace

SessionBusListener::SessionBusListener() {
  if (sd_bus_open_user(&bus_) < 0) {
    bus_ = nullptr;
    return;
  }
  if (sd_bus_match_signal(bus_, &slot_, nullptr, kPath, kInterface, nullptr, onSignal, this) < 0) {
    bus_ = sd_bus_flush_close_unref(bus_);
  }
}

SessionBusListener::~SessionBusListener() {
  sd_bus_slot_unref(slot_);
  sd_bus_flush_close_unref(bus_);
}

int SessionBusListener::onSignal(sd_bus_message* message, void* self, sd_bus_error*) {
  auto* listener = static_cast<SessionBusListener*>(self);
  const char* member = sd_bus_message_get_member(message);
  if (member && std::strcmp(member, "importComplete") == 0) ++listener->importComplete_;
  if (member && std::strcmp(member, kMarker) == 0) ++listener->markers_;
  return 0;
}

int SessionBusListener::importCompleteCount(std::chrono::milliseconds timeout) {
  if (!bus_) return -1;
  const int expectedMarkers = markers_ + 1;
  sd_bus_emit_signal(bus_, kPath, kInterface, kMarker, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (markers_ < expectedMarkers && std::chrono::steady_clock::now() < deadline) {
    if (sd_bus_process(bus_, nullptr) > 0) continue;
    sd_bus_wait(bus_, 100000);
  }
  return importComplete_;
}

}  // namespace tarnwell::testing
