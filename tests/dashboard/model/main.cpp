// The model lives on Qt's main thread: every test runs inside one QCoreApplication.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

#include <QCoreApplication>
#include <string>

namespace {

// A session bus of this test process alone, so the import-complete signals of other tests (and
// of other programs' tests sharing the outer session) never reach these models. Without
// dbus-daemon the process keeps the bus it was given.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!daemon) return;
    char address[512] = {};
    char pid[32] = {};
    const bool read = ::fgets(address, sizeof address, daemon) && ::fgets(pid, sizeof pid, daemon);
    ::pclose(daemon);
    if (!read) return;
    std::string text(address);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", text.c_str(), 1);
    pid_ = static_cast<pid_t>(std::stol(pid));
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  ~PrivateSessionBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const PrivateSessionBus bus;
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
