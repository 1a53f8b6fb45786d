#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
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

// A signal removes the lock this run took, and only while it is still that lock.
TEST(HeldLock, ASignalRemovesOnlyTheLockThisRunStillHolds) {
  const struct {
    const char* name;
    // What happens to the lock after this run took it.
    std::function<void(const ImportLock& lock)> meanwhile;
    bool removed;
  } cases[] = {
      {"untouched", [](const ImportLock&) {}, true},
      {"renewed by a run that took it over",
       [](const ImportLock& lock) {
         const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, lock.file().c_str(), later, 0), 0);
       },
       false},
      {"replaced by another run's file",
       [](const ImportLock& lock) {
         std::filesystem::remove(lock.file());
         writeFile(lock.file(), "");
       },
       false},
      {"removed at the run's end, then another run's",
       [](const ImportLock& lock) {
         lock.remove();
         writeFile(lock.file(), "");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const ImportLock lock(dir / ".import-lock");
    ASSERT_EQ(lock.acquire().outcome, ImportLock::Outcome::taken);
    c.meanwhile(lock);
    held_lock::removeIfStillHeld();
    EXPECT_EQ(std::filesystem::exists(lock.file()), !c.removed);
    held_lock::forget();
  }
}

// `drovan --force` ended by a signal while its log export hangs: the export, what it started and
// the lock go with it, so the next run imports instead of skipping as busy.
TEST(DrovanTermination, ASignalEndsTheHungExportAndRemovesTheLock) {
  for (const int signal : {SIGTERM, SIGINT}) {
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

}  // namespace
}  // namespace tarnwell::testing
