#include "tests/drovan/test_bus.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/dbus_names.h"

namespace tarnwell::testing {
namespace {

constexpr const char* kPath = dbus_names::kImportCompletePath;
constexpr const char* kInterface = dbus_names::kImportCompleteInterface;
constexpr const char* kMarker = "testMarker";

}  // namespace

TestBus::TestBus(const std::filesystem::path& folder) {
  const auto socket = folder / "bus";
  address_ = "unix:path=" + socket.string();
  const std::string addressOption = "--address=" + address_;
  daemon_ = ::fork();
  if (daemon_ == 0) {
    ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
             addressOption.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!connected() && daemon_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(socket)) connect();
    if (!connected()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TestBus::~TestBus() {
  sd_bus_slot_unref(slot_);
  sd_bus_flush_close_unref(bus_);
  if (daemon_ > 0) {
    ::kill(daemon_, SIGTERM);
    ::waitpid(daemon_, nullptr, 0);
  }
}

void TestBus::connect() {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return;
  if (sd_bus_set_address(bus, address_.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0 ||
      sd_bus_match_signal(bus, &slot_, nullptr, kPath, kInterface, nullptr, onSignal, this) < 0) {
    sd_bus_flush_close_unref(bus);
    return;
  }
  bus_ = bus;
}

int TestBus::onSignal(sd_bus_message* message, void* self, sd_bus_error*) {
  auto* bus = static_cast<TestBus*>(self);
  const char* member = sd_bus_message_get_member(message);
  if (member && std::strcmp(member, dbus_names::kImportCompleteMember) == 0) ++bus->importComplete_;
  if (member && std::strcmp(member, kMarker) == 0) ++bus->markers_;
  return 0;
}

int TestBus::importCompleteCount(std::chrono::milliseconds timeout) {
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
