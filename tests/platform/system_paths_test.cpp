#include "platform/system_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

using testing::ScopedEnv;

TEST(SystemPaths, FixedPathsResolveUnderTheSystemRoot) {
  {
    ScopedEnv root("TARNWELL_SYSTEM_ROOT", nullptr);
    EXPECT_EQ(paths::systemPath(paths::kLogTool), "/usr/bin/log");
  }
  ScopedEnv root("TARNWELL_SYSTEM_ROOT", "/tmp/fake-root");
  EXPECT_EQ(paths::systemPath(paths::kServiceTool), "/tmp/fake-root/usr/bin/AssetCacheManagerUtil");
  EXPECT_EQ(paths::systemPath(paths::kServiceMetricsDatabase),
            "/tmp/fake-root/Library/Application Support/Apple/AssetCache/Metrics/Metrics.db");
}

TEST(SystemPaths, DataFolderFollowsXdgDataHomeThenHome) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data");
    EXPECT_EQ(paths::dataFolder(), "/data/Tarnwell");
  }
  ScopedEnv xdg("XDG_DATA_HOME", "");
  EXPECT_EQ(paths::dataFolder(), "/home/someone/.local/share/Tarnwell");
}

TEST(SystemPaths, TemporaryDirectoryFallsBackToTmp) {
  {
    ScopedEnv tmp("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(paths::temporaryDirectory(), "/var/tmp/x");
  }
  ScopedEnv tmp("TMPDIR", nullptr);
  EXPECT_EQ(paths::temporaryDirectory(), "/tmp");
}

// $XDG_RUNTIME_DIR only when no other account can enter it and it is no link; else one fresh
// private folder for the whole process.
TEST(SystemPaths, PrivateTemporaryDirectoryIsTheUsersAlone) {
  testing::TempDir dir;
  const auto own = dir / "run";
  std::filesystem::create_directory(own);
  std::filesystem::permissions(own, std::filesystem::perms::owner_all);
  const auto open = dir / "open";
  std::filesystem::create_directory(open);
  std::filesystem::permissions(open, std::filesystem::perms::all);
  const auto readable = dir / "readable";
  std::filesystem::create_directory(readable);
  std::filesystem::permissions(readable, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec);
  const auto link = dir / "link";
  std::filesystem::create_directory_symlink(own, link);
  const auto plainFile = dir / "file";
  testing::writeFile(plainFile, "");
  std::filesystem::permissions(plainFile, std::filesystem::perms::owner_all);

  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  const struct {
    const char* name;
    std::optional<std::string> runtime;
    bool used;
  } cases[] = {
      {"private folder", own.string(), true},
      {"open to all", open.string(), false},
      {"readable by the group", readable.string(), false},
      {"link to a private folder", link.string(), false},
      {"a file", plainFile.string(), false},
      {"relative", "run", false},
      {"unset", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime ? c.runtime->c_str() : nullptr);
    const auto folder = paths::privateTemporaryDirectory();
    if (c.used) {
      EXPECT_EQ(folder, own);
      continue;
    }
    EXPECT_NE(folder, own);
    EXPECT_TRUE(folder.filename().string().starts_with("tarnwell-")) << folder;
    struct stat attributes {};
    ASSERT_EQ(::lstat(folder.c_str(), &attributes), 0);
    EXPECT_TRUE(S_ISDIR(attributes.st_mode));
    EXPECT_EQ(attributes.st_mode & 07777, 0700u);
    EXPECT_EQ(attributes.st_uid, ::geteuid());
    EXPECT_EQ(paths::privateTemporaryDirectory(), folder);
  }
}

}  // namespace
}  // namespace tarnwell
