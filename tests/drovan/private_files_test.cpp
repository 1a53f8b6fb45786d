#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/drovan/drovan_sandbox.h"

namespace tarnwell::testing {
namespace {

using ::testing::HasSubstr;

constexpr uid_t kOtherAccount = 65534;
constexpr int kPlantedPids = 400;

pid_t lastPid() {
  std::ifstream in("/proc/sys/kernel/ns_last_pid");
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// What another account leaves in a folder every account may write: for each of the coming
// process ids, a "drovan-<pid>" folder whose export and snapshot lead to files of the victim's.
void plantRunFolders(const std::filesystem::path& shared, const std::filesystem::path& victim) {
  const pid_t first = lastPid() + 1;
  for (pid_t pid = first; pid < first + kPlantedPids; ++pid) {
    const auto folder = shared / ("drovan-" + std::to_string(pid));
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    std::filesystem::create_symlink(victim, folder / "log.ndjson");
    std::filesystem::create_symlink(victim, folder / "metrics.db");
    ASSERT_EQ(::lchown((folder / "log.ndjson").c_str(), kOtherAccount, kOtherAccount), 0);
    ASSERT_EQ(::lchown((folder / "metrics.db").c_str(), kOtherAccount, kOtherAccount), 0);
    ASSERT_EQ(::chown(folder.c_str(), kOtherAccount, kOtherAccount), 0);
  }
}

size_t plantedLeft(const std::filesystem::path& shared) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) {
    if (entry.path().filename().string().starts_with("drovan-") &&
        std::filesystem::is_symlink(entry.path() / "log.ndjson")) {
      ++count;
    }
  }
  return count;
}

// However the user's private folder is found, another account's folders and links in the shared
// temporary folder are neither used nor removed, and the export is the user's alone.
TEST(DrovanPrivateFiles, AnotherAccountsPlantedFoldersAreNeverUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting files of another account needs root";
  const struct {
    const char* name;
    bool runtimeFolder;        // XDG_RUNTIME_DIR set
    bool runtimeFolderShared;  // ... to a folder of the other account's that all may write
    bool perUserNameTaken;     // the other account made the user's per-uid folder first
  } cases[] = {
      {"private runtime folder", true, false, false},
      {"no runtime folder", false, false, false},
      {"runtime folder of another account", true, true, false},
      {"no runtime folder, the user's folder name taken", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrovanSandbox sandbox;
    sandbox.setLogExport(readFile(fixturePath("export.ndjson")));
    const auto victim = sandbox.base() / "home" / "thesis.txt";
    writeFile(victim, "24 bytes of the victim's");
    plantRunFolders(sandbox.temporaryDirectory(), victim);
    const auto hostile = sandbox.base() / "hostile-run";
    if (c.runtimeFolderShared) {
      std::filesystem::create_directory(hostile);
      std::filesystem::permissions(hostile, std::filesystem::perms::all);
      ASSERT_EQ(::chown(hostile.c_str(), kOtherAccount, kOtherAccount), 0);
      plantRunFolders(hostile, victim);
      sandbox.setEnvironment("XDG_RUNTIME_DIR", hostile.string());
    } else if (!c.runtimeFolder) {
      sandbox.setEnvironment("XDG_RUNTIME_DIR", std::nullopt);
    }
    const auto perUser = sandbox.temporaryDirectory() / ("tarnwell-" + std::to_string(::geteuid()));
    if (c.perUserNameTaken) {
      std::filesystem::create_directory(perUser);
      std::filesystem::permissions(perUser, std::filesystem::perms::all);
      ASSERT_EQ(::chown(perUser.c_str(), kOtherAccount, kOtherAccount), 0);
      plantRunFolders(perUser, victim);
    }

    const DrovanOutput output = sandbox.run({"--force"});
    EXPECT_EQ(output.status, 0) << output.err;
    EXPECT_THAT(output.out, HasSubstr("Logs: 2/4, Metrics: 3/3"));
    EXPECT_EQ(readFile(victim), "24 bytes of the victim's");
    EXPECT_EQ(plantedLeft(sandbox.temporaryDirectory()), size_t{kPlantedPids});
    if (c.runtimeFolderShared) {
      EXPECT_EQ(plantedLeft(hostile), size_t{kPlantedPids});
    }
    if (c.perUserNameTaken) {
      EXPECT_EQ(plantedLeft(perUser), size_t{kPlantedPids});
    }
    EXPECT_EQ(sandbox.exportAccess(), "600 700");
    // A fresh private folder goes with the run; the user's own per-uid folder stays, empty.
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.temporaryDirectory())) {
      if (entry.path() == perUser) continue;
      EXPECT_TRUE(entry.path().filename().string().starts_with("drovan-")) << entry.path();
    }
    if (!c.runtimeFolder && !c.perUserNameTaken) {
      EXPECT_TRUE(std::filesystem::is_empty(perUser));
    }
  }
}

}  // namespace
}  // namespace tarnwell::testing
