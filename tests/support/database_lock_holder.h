#pragma once

#include <SQLiteCpp/Database.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace tarnwell::testing {

// Another process holding `file` in an exclusive transaction for `seconds` or until this goes
// away. Outside write-ahead logging, or with the exclusive locking mode, no one else can even
// read it.
class DatabaseLockHolder {
 public:
  enum class LockingMode { normal, exclusive };

  DatabaseLockHolder(const std::filesystem::path& file, unsigned seconds,
                     LockingMode mode = LockingMode::normal) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("cannot open a pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
      if (mode == LockingMode::exclusive) db.exec("PRAGMA locking_mode=EXCLUSIVE");
      db.exec("BEGIN EXCLUSIVE");
      (void)!::write(ready[1], "x", 1);
      ::sleep(seconds);
      ::_exit(0);
    }
    char byte = 0;
    ::close(ready[1]);
    if (::read(ready[0], &byte, 1) != 1) throw std::runtime_error("the holder did not lock");
    ::close(ready[0]);
  }
  DatabaseLockHolder(const DatabaseLockHolder&) = delete;
  DatabaseLockHolder& operator=(const DatabaseLockHolder&) = delete;
  ~DatabaseLockHolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  [[nodiscard]] bool holding() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace tarnwell::testing
