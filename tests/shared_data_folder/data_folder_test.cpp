#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/drovan/drovan_sandbox.h"
#include "tests/support/file_modes.h"

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uid_t kOtherAccount = 65534;

DrovanOutput check(const DrovanSandbox& sandbox, const fs::path& workingDirectory = {}) {
  return sandbox.runProgram(KESTRIN_BINARY, {"pressure"}, workingDirectory);
}

DrovanOutput import(const DrovanSandbox& sandbox, const fs::path& workingDirectory = {}) {
  return sandbox.run({"-i", fixturePath("export.ndjson").string()}, workingDirectory);
}

int64_t queryOn(const fs::path& file, const std::string& sql) {
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  return db.execAndGet(sql).getInt64();
}

// Started without HOME or XDG_DATA_HOME, as a plugin runner or a service manager may start
// them, by an account whose home is not there: a check says UNKNOWN and an import stops, both
// saying why, and nothing is made in the folder they were started in.
TEST(DataFolder, NoHomeIsSaidAndNothingIsMadeWhereTheProgramsStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another account needs root";
  const struct passwd* entry = ::getpwuid(kOtherAccount);
  ASSERT_NE(entry, nullptr);
  const fs::path home = entry->pw_dir;
  if (fs::exists(home)) GTEST_SKIP() << "the other account has a home";
  DrovanSandbox sandbox;
  const fs::path start = sandbox.base() / "start";
  fs::create_directory(start);
  sandbox.runAs(kOtherAccount);
  ASSERT_EQ(::chown(start.c_str(), kOtherAccount, kOtherAccount), 0);
  sandbox.setEnvironment("HOME", std::nullopt);
  sandbox.setEnvironment("XDG_DATA_HOME", std::nullopt);
  const std::string reason =
      "Cannot find the data folder: the home folder " + home.string() + " does not exist.";

  const DrovanOutput checked = check(sandbox, start);
  EXPECT_EQ(checked.status, 3);
  EXPECT_EQ(checked.out, "UNKNOWN - " + reason + "\n");
  const DrovanOutput imported = import(sandbox, start);
  EXPECT_EQ(imported.status, 1);
  EXPECT_EQ(imported.out, "");
  EXPECT_EQ(imported.err, reason + "\n");
  EXPECT_TRUE(fs::is_empty(start));
}

// A data folder that is not the user's own is refused by name before anything is made in it or
// changed: another account could otherwise rename the databases away or read them.
TEST(DataFolder, AnotherAccountsFolderOrALinkInItsPlaceIsRefused) {
  const struct {
    const char* name;
    bool needsRoot;
    std::function<fs::path(const DrovanSandbox&)> plant;  // -> where the data would go
    const char* refusal;
    int mode;
  } cases[] = {
      {"another account's folder open to all", true,
       [](const DrovanSandbox& sandbox) {
         fs::path folder = sandbox.dataFolder();
         fs::create_directories(folder);
         fs::permissions(folder, fs::perms::all);
         EXPECT_EQ(::chown(folder.c_str(), kOtherAccount, kOtherAccount), 0);
         return folder;
       },
       " belongs to another account.", 0777},
      {"the user's link to a folder of the user's", false,
       [](const DrovanSandbox& sandbox) {
         fs::path elsewhere = sandbox.base() / "elsewhere";
         fs::create_directories(elsewhere);
         fs::permissions(elsewhere, fs::perms(0755));
         fs::create_directories(sandbox.dataFolder().parent_path());
         fs::create_directory_symlink(elsewhere, sandbox.dataFolder());
         return elsewhere;
       },
       " is a link; the data folder must be a folder of its own.", 0755},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    const DrovanSandbox sandbox;
    const fs::path target = c.plant(sandbox);
    const std::string reason =
        "Cannot use the data folder: " + sandbox.dataFolder().string() + c.refusal;

    const DrovanOutput checked = check(sandbox);
    EXPECT_EQ(checked.status, 3);
    EXPECT_EQ(checked.out, "UNKNOWN - " + reason + "\n");
    const DrovanOutput imported = import(sandbox);
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(imported.err, reason + "\n");
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_EQ(modeOf(target), c.mode);
  }
}

// Another account's link planted as logs.db-wal is no damage: the programs say so first and
// stop, advise deleting nothing, and neither the databases nor the link's target change.
TEST(DataFolder, APlantedWalLinkIsNamedAndNothingIsDeleted) {
  DrovanSandbox sandbox;
  ASSERT_EQ(import(sandbox).status, 0);
  const fs::path logsDb = sandbox.dataFolder() / "logs.db";
  const int64_t rows = queryOn(logsDb, "SELECT COUNT(*) FROM log_entries");
  ASSERT_GT(rows, 0);
  // What the run left in the write-ahead log goes into logs.db, so only the link is missing.
  SQLite::Database(logsDb.string(), SQLite::OPEN_READWRITE).exec("PRAGMA wal_checkpoint(TRUNCATE)");
  fs::remove(sandbox.dataFolder() / "logs.db-wal");
  const fs::path target = sandbox.base() / "their-file";
  writeFile(target, "theirs");
  fs::create_symlink(target, sandbox.dataFolder() / "logs.db-wal");

  for (const DrovanOutput& output : {check(sandbox), import(sandbox)}) {
    EXPECT_NE(output.status, 0);
    const std::string said = output.out + output.err;
    EXPECT_THAT(said, HasSubstr("Cannot open the databases: " + sandbox.dataFolder().string() +
                                "/logs.db-wal is a link"));
    EXPECT_THAT(said, Not(HasSubstr("recovery attempt")));
    EXPECT_THAT(said, Not(HasSubstr("Delete the databases")));
  }
  EXPECT_EQ(readFile(target), "theirs");
  EXPECT_TRUE(fs::is_symlink(sandbox.dataFolder() / "logs.db-wal"));
  fs::remove(sandbox.dataFolder() / "logs.db-wal");
  EXPECT_EQ(queryOn(logsDb, "SELECT COUNT(*) FROM log_entries"), rows);
}

// A logs.db whose config table an earlier build made without recording the step: both programs
// go on, the step is recorded once, and the user's setting stays.
TEST(DataFolder, ConfigTableWithoutItsRecordIsTakenOverKeepingTheSettings) {
  DrovanSandbox sandbox;
  {
    const auto databases = sandbox.openDatabases();
    databases->setConfig("importInterval", "30");
  }
  const fs::path logsDb = sandbox.dataFolder() / "logs.db";
  SQLite::Database(logsDb.string(), SQLite::OPEN_READWRITE)
      .exec("DELETE FROM schema_migrations WHERE identifier = 'v4_create_config'");

  const DrovanOutput checked = check(sandbox);
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  const DrovanOutput imported = import(sandbox);
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(queryOn(logsDb,
                    "SELECT COUNT(*) FROM schema_migrations WHERE identifier = 'v4_create_config'"),
            1);
  EXPECT_EQ(queryOn(logsDb, "SELECT COUNT(*) FROM config WHERE key = 'importInterval'"), 1);
  EXPECT_EQ(queryOn(logsDb, "SELECT value FROM config WHERE key = 'importInterval'"), 30);
}

}  // namespace
}  // namespace tarnwell::testing
