#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "tests/drovan/drovan_sandbox.h"
#include "tests/support/file_modes.h"

namespace tarnwell::testing {
namespace {

// Under the usual umask, `drovan -i` makes the data folder and databases for the user alone,
// and what an earlier build left readable by others (folder 0755, files 0644, companions kept
// open by another program) is closed by the next run.
TEST(PrivateModes, DrovanMakesAndKeepsTheDataTheUsersAlone) {
  const ScopedUmask umask(022);
  DrovanSandbox sandbox;
  const auto folder = sandbox.dataFolder();
  const auto expectPrivate = [&](const std::vector<std::string>& names) {
    EXPECT_EQ(modeOf(folder), 0700);
    for (const auto& name : names) EXPECT_EQ(modeOf(folder / name), 0600) << name;
  };

  const DrovanOutput first = sandbox.run({"-i", fixturePath("export.ndjson").string()});
  ASSERT_EQ(first.status, 0) << first.err;
  expectPrivate({"logs.db", "metrics.db"});

  // Another program holds logs.db open, so its -wal and -shm stay while the run ends.
  SQLite::Database reader((folder / "logs.db").string(), SQLite::OPEN_READONLY);
  reader.exec("SELECT COUNT(*) FROM log_entries");
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  for (const char* name : {"logs.db", "metrics.db", "logs.db-wal", "logs.db-shm"}) {
    if (std::filesystem::exists(folder / name)) {
      std::filesystem::permissions(folder / name, std::filesystem::perms(0644));
    }
  }
  const DrovanOutput again = sandbox.run({"-i", fixturePath("export.ndjson").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  expectPrivate({"logs.db", "metrics.db", "logs.db-wal", "logs.db-shm"});
}

}  // namespace
}  // namespace tarnwell::testing
