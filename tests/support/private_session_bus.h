#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::testing {

// A D-Bus session bus of this test process alone, set as DBUS_SESSION_BUS_ADDRESS for it and
// its children, so no import-complete signal of another test reaches its models. With a
// keyring, an unlocked Secret Service of its own answers on it too. Without dbus-daemon the
// process keeps the bus it was given. Both daemons end with the object, or with the process.
class PrivateSessionBus {
 public:
  enum class Keyring { none, unlocked };

  explicit PrivateSessionBus(Keyring keyring) {
    startBus();
    if (busPid_ > 0 && std::getenv("DBUS_SESSION_BUS_ADDRESS") && keyring == Keyring::unlocked) {
      startKeyring();
    }
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  ~PrivateSessionBus() {
    for (const pid_t daemon : {keyringPid_, busPid_}) {
      if (daemon <= 0) continue;
      ::kill(daemon, SIGTERM);
      ::waitpid(daemon, nullptr, 0);
    }
    std::error_code ignored;
    if (!keyringHome_.empty()) std::filesystem::remove_all(keyringHome_, ignored);
  }

 private:
  // Starts `argv` as a child that ends with this process, its standard input reading from
  // `input` (else nothing) and its standard output going nowhere; the returned pid is -1 when
  // it could not start. `beforeStart` runs in the child.
  template <typename BeforeStart>
  static pid_t startChild(const std::vector<const char*>& argv, int input,
                          BeforeStart beforeStart) {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int nothing = ::open("/dev/null", O_RDWR);
    if (::getppid() != parent || nothing < 0 ||
        ::dup2(input >= 0 ? input : nothing, STDIN_FILENO) < 0 ||
        ::dup2(nothing, STDOUT_FILENO) < 0 || !beforeStart()) {
      ::_exit(127);
    }
    ::execvp(argv.front(), const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }

  void startBus() {
    int addressPipe[2];
    if (::pipe2(addressPipe, O_CLOEXEC) != 0) return;
    busPid_ = startChild({"dbus-daemon", "--session", "--nofork", "--print-address=3", nullptr}, -1,
                         [&] { return ::dup2(addressPipe[1], 3) == 3; });
    ::close(addressPipe[1]);
    std::string address;
    char byte = 0;
    while (busPid_ > 0 && ::read(addressPipe[0], &byte, 1) == 1 && byte != '\n') address += byte;
    ::close(addressPipe[0]);
    if (!address.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }

  // The keyring's files and control socket live in a folder of its own, so the outer
  // session's daemon neither answers nor changes. The daemon reads its password before it
  // owns its bus name, so this waits for the name (up to a minute, only against a hang).
  void startKeyring() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnwell-keyring-XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    keyringHome_ = pattern;
    const std::string runtime = keyringHome_ + "/runtime";
    if (::mkdir(runtime.c_str(), 0700) != 0) return;
    int password[2];
    if (::pipe2(password, O_CLOEXEC) != 0) return;
    keyringPid_ = startChild(
        {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr},
        password[0], [&] {
          return ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1) == 0 &&
                 ::setenv("XDG_DATA_HOME", keyringHome_.c_str(), 1) == 0;
        });
    // Written while this end still reads too, so a daemon that never started costs no SIGPIPE.
    constexpr std::string_view kPassword = "tarnwell-test-keyring";
    (void)!::write(password[1], kPassword.data(), kPassword.size());
    ::close(password[1]);
    ::close(password[0]);
    if (keyringPid_ <= 0) return;
    FILE* owned = ::popen(
        "tries=0; until dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus "
        "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
        "string:org.freedesktop.secrets 2>/dev/null | grep -q true; do "
        "tries=$((tries + 1)); [ $tries -gt 3000 ] && exit 1; sleep 0.02; done",
        "r");
    if (owned) ::pclose(owned);
  }

  pid_t busPid_ = 0;
  pid_t keyringPid_ = 0;
  std::string keyringHome_;
};

}  // namespace tarnwell::testing
