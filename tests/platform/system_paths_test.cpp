#include "platform/system_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scoped_env.h"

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

}  // namespace
}  // namespace tarnwell
