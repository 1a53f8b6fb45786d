/*
 * Runs two of the programs (check, import, automatic run, Halvane's start) so that they reach one
 * data folder at the same instant, and checks that no row is lost and that every reported import
 * was stored. Each pairing runs from an empty folder or from a populated copy with one schema step
 * pending, and repeats for kTrials trials. Gate starts each process through a shell that signals
 * on one pipe and blocks on another until open() releases them all. runTogether builds the
 * environment, spawns, opens the gate, waits and reads each program's output files.
 */
#include <SQLiteCpp/Database.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/data/support/export_lines.h"
#include "tests/drovan/drovan_sandbox.h"

namespace tarnwell::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A race may show only on some trials, so each pairing runs twenty times; the trial loop stops at
// the first trial that fails.
constexpr int kTrials = 20;
constexpr int kStoredRows = 5000;    // in the populated logs.db
constexpr int kStoredMetrics = 50;   // in the populated metrics.db
constexpr int kImportRows = 2000;    // the file given to drovan -i
constexpr int kCollectedRows = 700;  // the export the automatic run collects

// The value picks both the command line in commandOf and how the test judges the run's outcome.
enum class Program { check, import, automaticRun, halvaneStart };

const char* nameOf(Program program) {
  switch (program) {
    case Program::check:
      return "kestrin pressure";
    case Program::import:
      return "drovan -i";
    case Program::automaticRun:
      return "drovan";
    case Program::halvaneStart:
      return "halvane start";
  }
  // Reached only for a value outside the enumerators; the empty string keeps SCOPED_TRACE given a
  // valid pointer.
  return "";
}

// Concatenates count lines from responseLine, the i-th with request id prefix followed by i and
// arguments 200 and 100 + i; transfers("imported-", 2) gives lines for imported-0 (100) and
// imported-1 (101).
std::string transfers(const std::string& prefix, int count) {
  std::string contents;
  for (int i = 0; i < count; ++i)
    contents += responseLine(prefix + std::to_string(i), 200, 100 + i);
  return contents;
}

// Opens read-only for the one query and closes at return, so no connection stays open into the
// next trial.
int64_t queryOn(const std::filesystem::path& file, const std::string& sql) {
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  return db.execAndGet(sql).getInt64();
}

struct Finished {
  Program program = Program::check;
  // Stays -1 when waitpid fails or the process did not exit normally, so both the status check and
  // AnyOf(0, 1, 2) then fail.
  int status = -1;
  std::string out;
  std::string err;
};

// Starts every program as a process that waits at a shared gate (a pipe none of them writes),
// and opens the gate once all of them wait there, so they reach the data folder at one instant.
class Gate {
 public:
  Gate() {
    // O_CLOEXEC keeps all four ends out of spawned programs except the two duplicated onto
    // descriptors 3 and 4, because a dup2 target does not inherit close-on-exec.
    if (::pipe2(gate_, O_CLOEXEC) != 0 || ::pipe2(ready_, O_CLOEXEC) != 0) {
      throw std::runtime_error("cannot open a pipe");
    }
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() {
    for (const int fd : {gate_[0], gate_[1], ready_[0], ready_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment,
              const std::filesystem::path& out, const std::filesystem::path& err) {
    // The shell says it is ready, waits for the gate to close, then becomes the program.
    std::vector<std::string> argv{"/bin/sh", "-c", "echo >&4; read -r _ <&3; exec \"$@\" 3<&- 4>&-",
                                  "sh"};
    // "sh" becomes $0 and the command becomes "$@"; exec makes the returned pid the program's own,
    // and 3<&- 4>&- closes the gate descriptors before it starts.
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<char*> argPointers;
    argPointers.reserve(argv.size() + 1);
    for (auto& argument : argv) argPointers.push_back(argument.data());
    argPointers.push_back(nullptr);
    // Copied so data() yields the non-const char pointers posix_spawn takes; the strings must
    // outlive the call.
    std::vector<std::string> envStorage = environment;
    std::vector<char*> envPointers;
    envPointers.reserve(envStorage.size() + 1);
    for (auto& variable : envStorage) envPointers.push_back(variable.data());
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // No program can wait on terminal input, and each writes to its own 0600 file that runTogether
    // reads after waitpid.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // In the child, descriptor 3 is the gate's read end and 4 the ready pipe's write end, matching
    // the shell script.
    posix_spawn_file_actions_adddup2(&actions, gate_[0], 3);
    posix_spawn_file_actions_adddup2(&actions, ready_[1], 4);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argPointers.data(),
                                    envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // Throwing before the increment keeps waiting_ equal to the number of processes that actually
    // started.
    if (error != 0) throw std::runtime_error("cannot start " + command.front());
    ++waiting_;
    return pid;
  }

  // Once every process waits at the gate (or 30 s have passed), lets them all go.
  bool open() {
    // Counts bytes, and each shell echoes one newline, so bytes equal processes; with two programs
    // a single read may return 2.
    int readyCount = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readyCount < waiting_ && std::chrono::steady_clock::now() < deadline) {
      pollfd entry{ready_[0], POLLIN, 0};
      // The one-second poll timeout rechecks the deadline each second; a timeout or interrupted
      // poll just loops.
      if (::poll(&entry, 1, 1000) <= 0) continue;
      char buffer[16];
      const ssize_t n = ::read(ready_[0], buffer, sizeof buffer);
      if (n > 0) readyCount += static_cast<int>(n);  // one "\n" per process
    }
    ::close(gate_[1]);
    // Closing the only write end makes every blocked read see end of file at once; -1 stops the
    // destructor closing it twice.
    gate_[1] = -1;
    // False means the deadline passed first, but the gate is still opened so no child waits
    // forever.
    return readyCount == waiting_;
  }

 private:
  int gate_[2] = {-1, -1};
  int ready_[2] = {-1, -1};
  // Number of processes started, the count open() waits for.
  int waiting_ = 0;
};

std::vector<std::string> commandOf(Program program, const DrovanSandbox& sandbox) {
  switch (program) {
    case Program::check:
      return {KESTRIN_BINARY, "pressure"};
    case Program::import:
      // The import reads the file the test writes at base/import.ndjson; the automatic run takes
      // no arguments.
      return {DROVAN_BINARY, "-i", (sandbox.base() / "import.ndjson").string()};
    case Program::automaticRun:
      return {DROVAN_BINARY};
    case Program::halvaneStart:
      return {HALVANE_STANDIN_BINARY};
  }
  return {};
}

std::vector<Finished> runTogether(const DrovanSandbox& sandbox,
                                  const std::vector<Program>& programs) {
  // Flattened to NAME=value strings because each child gets exactly this environment, not the
  // test's.
  std::vector<std::string> environment;
  for (const auto& [name, value] : sandbox.environment()) {
    environment.push_back(name);
    environment.back().append("=").append(value);
  }
  Gate gate;
  std::vector<pid_t> pids;
  for (size_t i = 0; i < programs.size(); ++i) {
    const auto stem = sandbox.base() / ("opener-" + std::to_string(i));
    pids.push_back(gate.spawn(commandOf(programs[i], sandbox), environment, stem.string() + ".out",
                              stem.string() + ".err"));
  }
  // EXPECT rather than ASSERT so the loop below still reaps every process.
  EXPECT_TRUE(gate.open());
  std::vector<Finished> finished;
  for (size_t i = 0; i < programs.size(); ++i) {
    int status = 0;
    Finished result;
    result.program = programs[i];
    if (::waitpid(pids[i], &status, 0) == pids[i] && WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
    }
    const auto stem = sandbox.base() / ("opener-" + std::to_string(i));
    result.out = readFile(stem.string() + ".out");
    result.err = readFile(stem.string() + ".err");
    finished.push_back(std::move(result));
  }
  return finished;
}

// logs.db and metrics.db as a user has them after an upgrade: rows of their own, and one schema
// step (one whose statements tolerate existing tables) still to run.
void makePopulatedTemplate(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  {
    // The block ends the manager's lifetime before the raw connection below edits logs.db.
    DatabaseManager manager(folder, std::nullopt);
    manager.logsPool().write([](SQLite::Database& db) {
      // The recursive CTE yields i from 1 to 5000, inserting rows stored-1 to stored-5000 with
      // timestamps 700000001 onward.
      db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
              std::to_string(kStoredRows) +
              ") INSERT INTO log_entries (timestamp, request_id, event_type, bytes_transferred) "
              "SELECT 700000000 + i, 'stored-' || i, 'Response', i FROM n");
    });
    manager.metricsPool().write([](SQLite::Database& db) {
      db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
              std::to_string(kStoredMetrics) +
              ") INSERT INTO ZMETRIC (Z_PK, ZCREATIONDATE) SELECT i, 700000000 + i FROM n");
    });
  }
  SQLite::Database((folder / "logs.db").string(), SQLite::OPEN_READWRITE)
      .exec("DELETE FROM schema_migrations WHERE identifier = 'v3_create_database_updates'");
}

struct Openers {
  const char* name;
  std::vector<Program> programs;
  // Chooses whether each trial starts from a copy of the template or from no folder at all.
  bool populated;
};

// gtest's name for a parameter's printer.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const Openers& openers, std::ostream* out) { *out << openers.name; }

class SimultaneousOpen : public ::testing::TestWithParam<Openers> {};

// Programs that open the data folder at the same instant, fresh or with a step pending, never
// delete or lose a row: every stored row stays, and a run that says it imported stored its rows.
TEST_P(SimultaneousOpen, KeepsEveryRowAndStoresWhatItSaysItImported) {
  const Openers& openers = GetParam();
  DrovanSandbox sandbox;
  writeFile(sandbox.base() / "import.ndjson", transfers("imported-", kImportRows));
  sandbox.setLogExport(transfers("collected-", kCollectedRows));
  const auto templateFolder = sandbox.base() / "template";
  if (openers.populated) makePopulatedTemplate(templateFolder);
  const auto folder = sandbox.dataFolder();
  const auto logsDb = folder / "logs.db";

  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Cleared each trial so every run starts empty or from an untouched copy of the template.
    std::filesystem::remove_all(folder);
    if (openers.populated) {
      std::filesystem::create_directories(folder);
      std::filesystem::copy_file(templateFolder / "logs.db", logsDb);
      std::filesystem::copy_file(templateFolder / "metrics.db", folder / "metrics.db");
    }

    // Example: after an upgrade, with both import and automatic run completing, the count is 5000
    // + 2000 + 700 = 7700.
    int64_t expectedRows = openers.populated ? kStoredRows : 0;
    int imports = 0;
    for (const Finished& run : runTogether(sandbox, openers.programs)) {
      SCOPED_TRACE(nameOf(run.program));
      EXPECT_THAT(run.err, Not(HasSubstr("Failed to initialize databases")));
      if (run.program == Program::check) {
        // Statuses 0 to 2 pass; 3 is what the check returns with an UNKNOWN reason in the data
        // folder tests.
        EXPECT_THAT(run.status, ::testing::AnyOf(0, 1, 2)) << run.out << run.err;
        continue;
      }
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      if (run.program == Program::halvaneStart) continue;
      if (run.out.find("Import complete") == std::string::npos) {
        // The other ways a run may end well: another one holds the import lock, or (for the
        // automatic run) the import it met has just finished and set the last import time.
        const bool lockHeld = run.out == "Another import is in progress — skipping\n";
        const bool justImported = run.program == Program::automaticRun &&
                                  run.out.starts_with("Skipping import — next run in ");
        EXPECT_TRUE(lockHeld || justImported) << run.out;
        continue;
      }
      ++imports;
      expectedRows += run.program == Program::import ? kImportRows : kCollectedRows;
    }
    const bool importerStarted =
        std::any_of(openers.programs.begin(), openers.programs.end(), [](Program program) {
          return program != Program::check && program != Program::halvaneStart;
        });
    EXPECT_EQ(imports > 0, importerStarted);
    EXPECT_EQ(queryOn(logsDb, "SELECT COUNT(*) FROM log_entries"), expectedRows);
    EXPECT_EQ(queryOn(logsDb, "SELECT COUNT(*) FROM schema_migrations"), 4);
    if (openers.populated) {
      EXPECT_EQ(
          queryOn(logsDb, "SELECT COUNT(*) FROM log_entries WHERE request_id LIKE 'stored-%'"),
          kStoredRows);
      // At least, not exactly, since runs may add metrics of their own.
      EXPECT_GE(queryOn(folder / "metrics.db", "SELECT COUNT(*) FROM ZMETRIC"), kStoredMetrics);
    }
    if (::testing::Test::HasFailure()) break;
  }
}

// Four pairings, each run once on an empty folder and once after an upgrade.
const Openers kOpeners[] = {
    {"TwoChecks", {Program::check, Program::check}, false},
    {"ImportAndCheck", {Program::import, Program::check}, false},
    {"ImportAndAutomaticRun", {Program::import, Program::automaticRun}, false},
    {"HalvaneStartAndImport", {Program::halvaneStart, Program::import}, false},
    {"TwoChecksAfterUpgrade", {Program::check, Program::check}, true},
    {"ImportAndCheckAfterUpgrade", {Program::import, Program::check}, true},
    {"ImportAndAutomaticRunAfterUpgrade", {Program::import, Program::automaticRun}, true},
    {"HalvaneStartAndImportAfterUpgrade", {Program::halvaneStart, Program::import}, true},
};

// Each instance is named by the parameter's name, such as ImportAndCheckAfterUpgrade.
INSTANTIATE_TEST_SUITE_P(Programs, SimultaneousOpen, ::testing::ValuesIn(kOpeners),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwell::testing
