#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "drovan/held_lock.h"
#include "drovan/import_lock.h"
#include "tests/drovan/drovan_sandbox.h"
#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"

namespace tarnwell::testing {
namespace {

using namespace std::chrono_literals;

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Nothing when no file is there.
std::optional<FileIdentity> identityOf(const std::filesystem::path& file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

// Dates the file as a lock taken `seconds` ago.
void dateBack(const std::filesystem::path& file, int seconds) {
  const timespec then[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), then, 0), 0);
}

// Another process takes the lock over, ten minutes and more after it was taken.
void takeOverInAnotherProcess(const ImportLock& lock) {
  const pid_t child = ::fork();
  if (child == 0) {
    const ImportLock later(lock.file(), [] { return std::chrono::system_clock::now() + 700s; });
    ::_exit(later.acquire().outcome == ImportLock::Outcome::taken ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the takeover failed";
}

// However the run ends (a signal, or its own end), it removes the lock it took, and only while
// it is still that lock.
TEST(HeldLock, ARunRemovesOnlyTheLockItStillHolds) {
  const struct {
    const char* name;
    // What happens to the lock after this run took it.
    std::function<void(const ImportLock& lock)> meanwhile;
    bool removed;
  } cases[] = {
      {"untouched", [](const ImportLock&) {}, true},
      {"taken over by another run", takeOverInAnotherProcess, false},
      {"renewed in place, as an earlier build took a lock over",
       [](const ImportLock& lock) {
         const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, lock.file().c_str(), later, 0), 0);
       },
       false},
      {"replaced by a file given this run's time",
       [](const ImportLock& lock) {
         struct stat taken {};
         ASSERT_EQ(::stat(lock.file().c_str(), &taken), 0);
         const auto other = lock.file().string() + ".other";
         writeFile(other, "");
         const timespec times[2] = {taken.st_atim, taken.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
         std::filesystem::rename(other, lock.file());
       },
       false},
      {"removed at the run's end, then another run's",
       [](const ImportLock& lock) {
         lock.remove();
         writeFile(lock.file(), "");
       },
       false},
  };
  const struct {
    const char* name;
    std::function<void(const ImportLock& lock)> end;
  } endings[] = {{"signal", [](const ImportLock&) { held_lock::removeIfStillHeld(); }},
                 {"own end", [](const ImportLock& lock) { lock.remove(); }}};
  for (const auto& ending : endings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + ending.name);
      TempDir dir;
      const ImportLock lock(dir / ".import-lock");
      ASSERT_EQ(lock.acquire().outcome, ImportLock::Outcome::taken);
      c.meanwhile(lock);
      const auto before = identityOf(lock.file());
      ending.end(lock);
      if (c.removed) {
        EXPECT_FALSE(identityOf(lock.file()));
      } else {
        EXPECT_EQ(identityOf(lock.file()), before);
      }
      held_lock::forget();
    }
  }
}

// A takeover puts a new file in place, so the run it was taken from cannot mistake it for its own.
TEST(HeldLock, ATakeoverLeavesANewFileInPlace) {
  TempDir dir;
  const ImportLock lock(dir / ".import-lock");
  ASSERT_EQ(lock.acquire().outcome, ImportLock::Outcome::taken);
  const auto taken = identityOf(lock.file());
  takeOverInAnotherProcess(lock);
  const auto now = identityOf(lock.file());
  ASSERT_TRUE(now);
  EXPECT_NE(now, taken);
  // Nothing but the lock is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  held_lock::forget();
}

// `drovan --force` ended by a signal while its log export hangs: the export, what it started and
// the lock go with it, so the next run imports instead of skipping as busy.
TEST(DrovanTermination, ASignalEndsTheHungExportAndRemovesTheLock) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    DrovanSandbox sandbox;
    (void)sandbox.openDatabases();  // a data folder, so the run can take its lock
    const std::string fakeLog = readFile(sandbox.logTool());
    const auto pids = sandbox.base() / "pids";
    writeFile(sandbox.logTool(), std::string("#!/bin/sh\nsleep 600 & echo $$ $! ") +
                                     kToolStarterPid + " > '" + pids.string() + ".new'; mv '" +
                                     pids.string() + ".new' '" + pids.string() + "'; wait\n");

    DrovanOutput ended;
    std::thread run([&] { ended = sandbox.run({"--force"}); });
    for (int i = 0; i < 600 && !std::filesystem::exists(pids); ++i)
      std::this_thread::sleep_for(50ms);
    pid_t tool = 0;
    pid_t started = 0;
    pid_t drovan = 0;
    std::istringstream(readFile(pids)) >> tool >> started >> drovan;
    const bool hung = tool > 0 && processRunning(tool) && processRunning(started);
    const bool locked = std::filesystem::exists(sandbox.lockFile());
    if (drovan > 0) ::kill(drovan, signal);
    run.join();
    ASSERT_TRUE(hung) << "the export never hung: " << ended.err;
    EXPECT_TRUE(locked);

    EXPECT_EQ(ended.signal, signal) << ended.out << ended.err;
    EXPECT_TRUE(processEnds(tool));
    EXPECT_TRUE(processEnds(started));
    EXPECT_FALSE(std::filesystem::exists(sandbox.lockFile()));

    writeFile(sandbox.logTool(), fakeLog);
    sandbox.setLogExport(readFile(fixturePath("export.ndjson")));
    const DrovanOutput next = sandbox.run({"--force"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.out.find("Logs: 2/4"), std::string::npos) << next.out;
  }
}

// Runs whose log export waits until the test lets it finish. Each run's export says its run's pid
// in a file of its own as it starts; the exports still waiting finish when this goes away.
class HeldExports {
 public:
  explicit HeldExports(const DrovanSandbox& sandbox) : folder_(sandbox.base() / "exports") {
    std::filesystem::create_directories(folder_);
    const std::string dir = "'" + folder_.string() + "'";
    writeFile(sandbox.logTool(), "#!/bin/sh\nrun=" + std::string(kToolStarterPid) + "\ntouch " +
                                     dir + "/started-$run\nwhile [ ! -e " + dir +
                                     "/release-$run ] && [ ! -e " + dir +
                                     "/release-all ]; do sleep 0.05; done\ncat '" +
                                     (sandbox.root() / "log-export").string() + "'\n");
  }
  HeldExports(const HeldExports&) = delete;
  HeldExports& operator=(const HeldExports&) = delete;
  ~HeldExports() { writeFile(folder_ / "release-all", ""); }

  // The pid of the run whose export started after those of `earlier`; 0 if none did within 60 s.
  [[nodiscard]] pid_t nextRun(const std::vector<pid_t>& earlier) const {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("started-")) continue;
        const pid_t run = std::stoi(name.substr(8));
        if (std::find(earlier.begin(), earlier.end(), run) == earlier.end()) return run;
      }
      std::this_thread::sleep_for(20ms);
    }
    return 0;
  }

  void release(pid_t run) const { writeFile(folder_ / ("release-" + std::to_string(run)), ""); }

 private:
  std::filesystem::path folder_;
};

// Run A is still exporting when its lock turns stale, and run B takes the lock over. Whether A
// then ends by itself or by a signal, B keeps its lock and its folder: A removes only its own
// folder, a third run finds B busy, and B imports and then removes its lock.
TEST(DrovanRuns, ARunPastItsLockLeavesTheRunThatTookItOverAlone) {
  for (const int ending : {0, SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(ending == 0 ? "ends by itself" : strsignal(ending));
    DrovanSandbox sandbox;
    (void)sandbox.openDatabases();
    sandbox.setLogExport(readFile(fixturePath("export.ndjson")));
    const auto folderOf = [&](pid_t run) {
      return sandbox.privateDirectory() / ("drovan-" + std::to_string(run));
    };
    DrovanOutput a;
    DrovanOutput b;
    std::jthread runA;
    std::jthread runB;
    // Declared after the runs, so a failed check releases them before they are joined.
    const HeldExports exports(sandbox);

    runA = std::jthread([&] { a = sandbox.run({"--force"}); });
    const pid_t pidA = exports.nextRun({});
    ASSERT_NE(pidA, 0) << "A never exported";
    const auto lockOfA = identityOf(sandbox.lockFile());
    ASSERT_TRUE(lockOfA);
    dateBack(sandbox.lockFile(), 700);

    runB = std::jthread([&] { b = sandbox.run({"--force"}); });
    const pid_t pidB = exports.nextRun({pidA});
    ASSERT_NE(pidB, 0) << "B never exported";
    const auto lockOfB = identityOf(sandbox.lockFile());
    EXPECT_NE(lockOfB, lockOfA);
    EXPECT_TRUE(std::filesystem::exists(folderOf(pidA)));
    EXPECT_TRUE(std::filesystem::exists(folderOf(pidB)));

    if (ending == 0) {
      exports.release(pidA);
    } else {
      ::kill(pidA, ending);
    }
    runA.join();
    if (ending == 0) {
      EXPECT_EQ(a.status, 0) << a.err;
      EXPECT_NE(a.out.find("Logs: 2/4"), std::string::npos) << a.out;
      EXPECT_FALSE(std::filesystem::exists(folderOf(pidA)));
    } else {
      EXPECT_EQ(a.signal, ending) << a.out << a.err;
    }
    EXPECT_EQ(identityOf(sandbox.lockFile()), lockOfB);

    const DrovanOutput c = sandbox.run({"--force"});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "Another import is in progress — skipping\n");

    EXPECT_TRUE(std::filesystem::exists(folderOf(pidB)));
    exports.release(pidB);
    runB.join();
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_NE(b.out.find("Import complete"), std::string::npos) << b.out;
    EXPECT_FALSE(std::filesystem::exists(sandbox.lockFile()));
    EXPECT_FALSE(std::filesystem::exists(folderOf(pidB)));
  }
}

}  // namespace
}  // namespace tarnwell::testing
