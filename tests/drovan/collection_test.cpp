#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "drovan/auto_collector.h"
#include "platform/folder_tree.h"
#include "tests/drovan/drovan_sandbox.h"
#include "tests/support/background_process.h"
#include "tests/support/process_state.h"
#include "tests/support/scoped_env.h"

namespace tarnwell::testing {
namespace {

constexpr const char* kFirstRunLine =
    "First run — collecting last 90 days of logs (this may take a moment)\n";
constexpr const char* kPredicate = "subsystem == \"com.apple.AssetCache\"";

std::vector<std::string> firstRunArguments() {
  return {"show", "--last", "90d", "--predicate", kPredicate, "--style", "ndjson"};
}

std::vector<std::string> incrementalArguments(const std::string& start) {
  return {"show", "--start", start, "--predicate", kPredicate, "--style", "ndjson"};
}

struct HistoryRow {
  int64_t recordsAdded;
  std::optional<std::string> dateRangeEnd;
};

void addHistory(DrovanSandbox& sandbox, const std::vector<HistoryRow>& rows) {
  sandbox.openDatabases()->logsPool().write([&](SQLite::Database& db) {
    SQLite::Statement insert(db,
                             "INSERT INTO database_updates (update_timestamp, records_added, "
                             "date_range_end) VALUES ('2025-03-01T00:00:00Z', ?, ?)");
    for (const auto& row : rows) {
      insert.bind(1, row.recordsAdded);
      if (row.dateRangeEnd) {
        insert.bind(2, *row.dateRangeEnd);
      } else {
        insert.bind(2);
      }
      insert.exec();
      insert.reset();
    }
  });
}

// The lines that stand between the collection's start line and the import summary.
std::string collectionLines(const std::string& exportSize) {
  return "  Log export: " + exportSize + "\nCollecting metrics database snapshot\n";
}

TEST(DrovanCollection, FirstRunExportsNinetyDays) {
  const std::vector<std::vector<HistoryRow>> histories{{}, {{0, "3600.0"}, {5, std::nullopt}}};
  for (const auto& history : histories) {
    DrovanSandbox sandbox;
    addHistory(sandbox, history);
    sandbox.setLogExport(std::string(1500, 'x'));
    const DrovanOutput output = sandbox.run({});
    EXPECT_TRUE(output.out.starts_with(kFirstRunLine + collectionLines("2 KB"))) << output.out;
    EXPECT_EQ(sandbox.logArguments(), firstRunArguments());
  }
}

TEST(DrovanCollection, IncrementalStartsFiveMinutesBeforeTheNewestImportedLogTime) {
  DrovanSandbox sandbox;
  // The highest id with rows added wins, whatever the values of the others.
  addHistory(sandbox, {{4, "800000000.0"}, {2, "3600.0"}, {0, "900000000.0"}, {7, std::nullopt}});
  const DrovanOutput output = sandbox.run({});
  EXPECT_TRUE(output.out.starts_with(
      "Incremental collection (logs since 2001-01-01 00:55:00 UTC)\n" + collectionLines("Zero KB")))
      << output.out;
  EXPECT_EQ(sandbox.logArguments(), incrementalArguments("2001-01-01 00:55:00"));
}

TEST(DrovanCollection, MissingServiceDatabaseStopsBeforeAnyFolder) {
  DrovanSandbox sandbox;
  std::filesystem::remove(sandbox.serviceDatabase());
  std::filesystem::create_directories(sandbox.privateDirectory() / "drovan-123");
  const DrovanOutput output = sandbox.run({"--force"});
  EXPECT_EQ(output.status, 1);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err,
            "Error: Caching Server metrics database not found at:\n"
            "  /Library/Application Support/Apple/AssetCache/Metrics/Metrics.db\n"
            "Is Content Caching enabled on this Mac?\n");
  EXPECT_EQ(sandbox.runFolders(), std::vector<std::string>{"drovan-123"});
  EXPECT_FALSE(sandbox.logArguments());
  EXPECT_FALSE(std::filesystem::exists(sandbox.lockFile()));
}

TEST(DrovanCollection, UnreadableHistoryStopsWithoutExporting) {
  DrovanSandbox sandbox;
  sandbox.openDatabases()->logsPool().writeWithoutTransaction(
      [](SQLite::Database& db) { db.exec("DROP TABLE database_updates"); });
  const DrovanOutput output = sandbox.run({});
  EXPECT_EQ(output.status, 1);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err,
            "Error: Cannot read import history from database: no such table: database_updates\n"
            "Aborting to avoid expensive 90-day re-export. Fix the database or delete it to "
            "reset.\n");
  EXPECT_FALSE(sandbox.logArguments());
  EXPECT_FALSE(std::filesystem::exists(sandbox.lockFile()));
}

// A stand-in for a drovan run that does not claim its folder (an earlier build, or a run between
// making its folder and claiming it): a copy of sleep named drovan, started as `account`.
class UnclaimingRun {
 public:
  UnclaimingRun(const DrovanSandbox& sandbox, std::optional<uid_t> account = std::nullopt)
      : process_(arguments(sandbox, account)) {
    // Until the program runs under its own name (setpriv starts it in its place).
    for (int i = 0; i < 3000 && readFile("/proc/" + std::to_string(pid()) + "/comm") != "drovan\n";
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  [[nodiscard]] pid_t pid() const { return process_.pid(); }

 private:
  static std::vector<std::string> arguments(const DrovanSandbox& sandbox,
                                            std::optional<uid_t> account) {
    const auto program = sandbox.base() / "bin" / "drovan";
    if (!std::filesystem::exists(program)) {
      std::filesystem::create_directories(program.parent_path());
      std::filesystem::copy_file("/bin/sleep", program);
    }
    std::vector<std::string> argv{program.string(), "600"};
    if (account) {
      const std::string id = std::to_string(*account);
      argv.insert(argv.begin(),
                  {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    }
    return argv;
  }

  BackgroundProcess process_;
};

// A pid no process has now: one of a child that has ended.
pid_t endedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Folders of earlier runs go when their run is gone; one a live run may still work in stays.
TEST(DrovanCollection, RemovesOnlyTheFoldersOfRunsThatAreGone) {
  DrovanSandbox sandbox;
  sandbox.setLogExport(readFile(fixturePath("export.ndjson")));
  const auto inPrivate = [&](const std::string& name) { return sandbox.privateDirectory() / name; };
  const auto runFolder = [&](pid_t pid) {
    auto folder = inPrivate("drovan-" + std::to_string(pid));
    writeFile(folder / "log.ndjson", "{}");
    return folder;
  };
  const auto lastChangedAnHourAgo = [](const std::filesystem::path& folder) {
    std::filesystem::last_write_time(
        folder, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    return folder;
  };
  const BackgroundProcess otherProgram({"/bin/sleep", "600"});
  const UnclaimingRun startedBefore(sandbox);
  const UnclaimingRun startedAfter(sandbox);
  const auto claimed = runFolder(::getpid());
  const auto claim = FolderLock::tryLock(claimed);
  ASSERT_TRUE(claim);
  writeFile(inPrivate("drovan-x") / "log.ndjson", "{}");
  writeFile(inPrivate("drovan-file"), "");
  writeFile(sandbox.temporaryDirectory() / "unrelated" / "keep", "");
  writeFile(inPrivate("xdrovan-1") / "keep", "");

  struct Case {
    std::string name;
    std::filesystem::path entry;
    bool kept;
  };
  std::vector<Case> cases{
      {"a run that has ended", runFolder(endedPid()), false},
      {"a pid now of a program that is no drovan", runFolder(otherProgram.pid()), false},
      {"a pid now of a drovan started after the folder last changed",
       lastChangedAnHourAgo(runFolder(startedAfter.pid())), false},
      {"a run that does not claim its folder", runFolder(startedBefore.pid()), true},
      {"a folder claimed by a live run", claimed, true},
      {"a name no run makes", inPrivate("drovan-x"), false},
      {"a file", inPrivate("drovan-file"), false},
  };
  // The last row runs a process as another account.
  std::optional<UnclaimingRun> otherAccount;
  if (::geteuid() == 0) {
    otherAccount.emplace(sandbox, 65534);
    cases.push_back(
        {"a pid now of another account's drovan", runFolder(otherAccount->pid()), false});
  }

  const DrovanOutput output = sandbox.run({});
  EXPECT_EQ(output.status, 0) << output.err;
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(c.entry), c.kept) << c.name;
  EXPECT_TRUE(std::filesystem::exists(sandbox.temporaryDirectory() / "unrelated" / "keep"));
  EXPECT_TRUE(std::filesystem::exists(inPrivate("xdrovan-1") / "keep"));
}

// Without $XDG_RUNTIME_DIR every run works in the user's one folder named for the uid, so what a
// run killed with -9 left there is removed by the next automatic run.
TEST(DrovanCollection, WithoutARuntimeFolderTheNextRunRemovesWhatAKilledRunLeft) {
  DrovanSandbox sandbox;
  sandbox.setEnvironment("XDG_RUNTIME_DIR", std::nullopt);
  sandbox.setLogExport(readFile(fixturePath("export.ndjson")));
  (void)sandbox.openDatabases();
  const auto perUser = sandbox.temporaryDirectory() / ("tarnwell-" + std::to_string(::geteuid()));
  const auto runFoldersIn = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(perUser)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  };

  const std::string fakeLog = readFile(sandbox.logTool());
  writeFile(sandbox.logTool(), std::string("#!/bin/sh\nkill -9 ") + kToolStarterPid + "\n");
  const DrovanOutput killed = sandbox.run({});
  EXPECT_EQ(killed.status, -1);  // ended by a signal
  ASSERT_EQ(runFoldersIn().size(), 1u);
  EXPECT_TRUE(runFoldersIn().front().starts_with("drovan-"));
  struct stat attributes {};
  ASSERT_EQ(::lstat(perUser.c_str(), &attributes), 0);
  EXPECT_EQ(attributes.st_mode & 07777, 0700u);

  // Ten minutes on, its lock is stale.
  writeFile(sandbox.logTool(), fakeLog);
  std::filesystem::last_write_time(
      sandbox.lockFile(), std::filesystem::file_time_type::clock::now() - std::chrono::minutes(11));
  const DrovanOutput next = sandbox.run({});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.out.find("Logs: 2/4"), std::string::npos) << next.out;
  EXPECT_TRUE(runFoldersIn().empty());
}

TEST(DrovanCollection, ToolThatCannotStartFailsTheCollection) {
  DrovanSandbox sandbox;
  std::filesystem::remove(sandbox.logTool());
  const DrovanOutput output = sandbox.run({});
  EXPECT_EQ(output.status, 1);
  EXPECT_EQ(output.out, kFirstRunLine);
  EXPECT_EQ(output.err, "Error during data collection: cannot start " + sandbox.logTool().string() +
                            ": No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(sandbox.lockFile()));
}

TEST(DrovanCollection, UncreatableRunFolderFailsTheCollection) {
  DrovanSandbox sandbox;
  sandbox.setEnvironment("XDG_RUNTIME_DIR", std::nullopt);
  sandbox.setEnvironment("TMPDIR", (sandbox.serviceDatabase() / "below-a-file").string());
  const DrovanOutput output = sandbox.run({});
  EXPECT_EQ(output.status, 1);
  EXPECT_TRUE(output.err.starts_with("Error during data collection: ")) << output.err;
  EXPECT_FALSE(sandbox.logArguments());
}

// A tool that hangs or is killed fails the collection: a partial export must not pass for a
// whole one, nor must a hung tool hold the run (and its lock) forever.
TEST(AutoCollectorLimits, AToolThatHangsOrIsKilledFailsTheCollection) {
  // Only the tool that hangs has a short limit: a healthy tool slowed by a busy machine must not
  // fail the collection first.
  const struct {
    const char* name;
    const char* tool;  // replaced by the script
    const char* script;
    ToolTimeLimits limits;
    std::string failure;
  } cases[] = {
      {"export hangs",
       "usr/bin/log",
       "#!/bin/sh\necho '{}'\nexec sleep 600\n",
       {.logExport = std::chrono::seconds(1)},
       "log show did not finish within 1 s and was stopped"},
      {"export killed",
       "usr/bin/log",
       "#!/bin/sh\necho '{}'\nkill -KILL $$\n",
       {},
       "log show was ended by signal 9"},
      {"snapshot hangs",
       "usr/bin/sqlite3",
       "#!/bin/sh\nexec sleep 600\n",
       {.snapshot = std::chrono::seconds(1)},
       "sqlite3 backup did not finish within 1 s and was stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrovanSandbox sandbox;
    std::filesystem::remove(sandbox.root() / c.tool);
    writeFile(sandbox.root() / c.tool, c.script);
    std::filesystem::permissions(sandbox.root() / c.tool, std::filesystem::perms::owner_all);
    const auto environment = sandbox.environment();
    ScopedEnv root("TARNWELL_SYSTEM_ROOT", environment.at("TARNWELL_SYSTEM_ROOT").c_str());
    ScopedEnv runtime("XDG_RUNTIME_DIR", environment.at("XDG_RUNTIME_DIR").c_str());
    const auto databases = sandbox.openDatabases();
    std::ostringstream out;
    std::ostringstream err;
    const auto started = std::chrono::steady_clock::now();
    try {
      (void)AutoCollector(databases->logsPool(), out, err, c.limits).autoCollect();
      ADD_FAILURE() << "the collection passed";
    } catch (const CollectionStopped&) {
      ADD_FAILURE() << "stopped for another reason: " << err.str();
    } catch (const std::exception& failure) {
      EXPECT_EQ(std::string(failure.what()), c.failure);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  }
}

TEST(LogStartDate, FiveMinutesEarlierInUtc) {
  EXPECT_EQ(formatLogStartDate(0), "2000-12-31 23:55:00");
  EXPECT_EQ(formatLogStartDate(3600), "2001-01-01 00:55:00");
  EXPECT_EQ(formatLogStartDate(762514290.0), "2025-03-01 09:26:30");
  EXPECT_EQ(formatLogStartDate(762514290.999), "2025-03-01 09:26:30");
  EXPECT_EQ(formatLogStartDate(1e300), "9999-12-31 23:59:59");
}

}  // namespace
}  // namespace tarnwell::testing
