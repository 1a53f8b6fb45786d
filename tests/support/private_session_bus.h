#pragma once

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tarnwell::testing {

// A D-Bus session bus of this test process alone, set as DBUS_SESSION_BUS_ADDRESS for it and
// its children, so no import-complete signal of another test reaches its models. With a
// keyring, an unlocked Secret Service of its own answers on it too. Without dbus-daemon the
// process keeps the bus it was given. The bus ends with the object, and the keyring daemon
// leaves when its bus goes.
class PrivateSessionBus {
 public:
  enum class Keyring { kNone, kUnlocked };

  explicit PrivateSessionBus(Keyring keyring) {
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
    daemonPid_ = static_cast<pid_t>(std::stol(pid));
    if (keyring == Keyring::kUnlocked) startKeyring();
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  ~PrivateSessionBus() {
    if (daemonPid_ > 0) ::kill(daemonPid_, SIGTERM);
    std::error_code ignored;
    if (!keyringHome_.empty()) std::filesystem::remove_all(keyringHome_, ignored);
  }

 private:
  // The keyring's files and control socket live in a folder of its own, so the outer
  // session's daemon neither answers nor changes. The daemon returns before it owns its bus
  // name, so this waits for the name (up to a minute, only against a hang).
  void startKeyring() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnwell-keyring-XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    keyringHome_ = pattern;
    std::filesystem::create_directory(keyringHome_ + "/runtime");
    std::filesystem::permissions(keyringHome_ + "/runtime", std::filesystem::perms::owner_all);
    const std::string command =
        "XDG_RUNTIME_DIR='" + keyringHome_ + "/runtime' XDG_DATA_HOME='" + keyringHome_ +
        "' gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 && "
        "tries=0; until dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus "
        "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
        "string:org.freedesktop.secrets | grep -q true; do "
        "tries=$((tries + 1)); [ $tries -gt 3000 ] && exit 1; sleep 0.02; done";
    FILE* keyringDaemon = ::popen(command.c_str(), "w");
    if (!keyringDaemon) return;
    ::fputs("tarnwell-test-keyring", keyringDaemon);
    ::pclose(keyringDaemon);
  }

  pid_t daemonPid_ = 0;
  std::string keyringHome_;
};

}  // namespace tarnwell::testing
