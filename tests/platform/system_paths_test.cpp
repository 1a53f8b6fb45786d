#include "platform/system_paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

// Never relative, whatever the environment: a relative or missing HOME falls back to the
// account's password entry, a relative XDG_DATA_HOME is ignored, and a home that is not there
// is no home.
TEST(SystemPaths, DataFolderFollowsXdgDataHomeThenHomeAndIsNeverRelative) {
  const testing::TempDir home;
  const struct passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  const std::filesystem::path accountHome = entry->pw_dir;
  if (!std::filesystem::is_directory(accountHome)) GTEST_SKIP() << "the account has no home";
  const std::string ours = home.path().string();
  const std::string missing = ours + "/gone";
  const struct {
    const char* name;
    const char* home;
    const char* dataHome;
    std::optional<std::filesystem::path> expected;  // nothing: no home
  } cases[] = {
      {"XDG_DATA_HOME first", ours.c_str(), "/data", "/data/Tarnwell"},
      {"empty XDG_DATA_HOME", ours.c_str(), "", home / ".local/share/Tarnwell"},
      {"relative XDG_DATA_HOME", ours.c_str(), "data", home / ".local/share/Tarnwell"},
      {"no HOME", nullptr, nullptr, accountHome / ".local/share/Tarnwell"},
      {"relative HOME", "home", nullptr, accountHome / ".local/share/Tarnwell"},
      {"HOME that is not there", missing.c_str(), nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv homeVariable("HOME", c.home);
    const ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
    if (!c.expected) {
      EXPECT_THROW(static_cast<void>(paths::dataFolder()), paths::NoHomeFolder);
      continue;
    }
    EXPECT_EQ(paths::dataFolder(), *c.expected);
  }
}

TEST(SystemPaths, TemporaryDirectoryFallsBackToTmp) {
  {
    ScopedEnv tmp("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(paths::temporaryDirectory(), "/var/tmp/x");
  }
  ScopedEnv tmp("TMPDIR", nullptr);
  EXPECT_EQ(paths::temporaryDirectory(), "/tmp");
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat attributes {};
  EXPECT_EQ(::lstat(path.c_str(), &attributes), 0) << path;
  return attributes.st_mode;
}

uid_t ownerOf(const std::filesystem::path& path) {
  struct stat attributes {};
  EXPECT_EQ(::lstat(path.c_str(), &attributes), 0) << path;
  return attributes.st_uid;
}

std::filesystem::path perUserFolder(const std::filesystem::path& tmp) {
  return tmp / ("tarnwell-" + std::to_string(::geteuid()));
}

// The umask most sessions have, restored at scope end.
class UsualUmask {
 public:
  UsualUmask() : saved_(::umask(022)) {}
  UsualUmask(const UsualUmask&) = delete;
  UsualUmask& operator=(const UsualUmask&) = delete;
  ~UsualUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// $XDG_RUNTIME_DIR only when no other account can enter it and it is no link; else the folder
// named for the user's uid in $TMPDIR, made 0700 whatever the umask.
TEST(SystemPaths, PrivateTemporaryDirectoryIsTheUsersAlone) {
  const UsualUmask umask;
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
    EXPECT_EQ(folder, c.used ? own : perUserFolder(dir.path()));
    EXPECT_EQ(modeOf(folder) & 07777, 0700u);
    EXPECT_TRUE(S_ISDIR(modeOf(folder)));
    EXPECT_EQ(ownerOf(folder), ::geteuid());
  }
}

// Without $XDG_RUNTIME_DIR the folder named for the uid is found again by every run, so long as
// it is a real folder of the user's that no one else may enter; whatever else stands at that name
// is left alone, and the process gets a fresh folder of its own instead.
TEST(SystemPaths, PerUserTemporaryFolderIsUsedOnlyWhenItIsTheUsersAlone) {
  const UsualUmask umask;
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  // One $TMPDIR for all cases: the fresh folder is made once per process.
  testing::TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  const auto name = perUserFolder(dir.path());
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path& base, const std::filesystem::path& at)> plant;
    bool used;
    bool needsRoot;
  } cases[] = {
      {"nothing yet", [](const auto&, const auto&) {}, true, false},
      {"left by an earlier run",
       [](const auto&, const auto& at) {
         std::filesystem::create_directory(at);
         std::filesystem::permissions(at, std::filesystem::perms::owner_all);
         testing::writeFile(at / "drovan-1" / "log.ndjson", "");
       },
       true, false},
      {"link to a private folder of the user's",
       [](const auto& base, const auto& at) {
         std::filesystem::create_directories(base / "elsewhere");
         std::filesystem::permissions(base / "elsewhere", std::filesystem::perms::owner_all);
         std::filesystem::create_directory_symlink(base / "elsewhere", at);
       },
       false, false},
      {"folder open to all",
       [](const auto&, const auto& at) {
         std::filesystem::create_directory(at);
         std::filesystem::permissions(at, std::filesystem::perms::all);
       },
       false, false},
      {"a file", [](const auto&, const auto& at) { testing::writeFile(at, ""); }, false, false},
      {"another account's folder",
       [](const auto&, const auto& at) {
         std::filesystem::create_directory(at);
         std::filesystem::permissions(at, std::filesystem::perms::owner_all);
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
       },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last row.
    if (c.needsRoot && ::geteuid() != 0)
      GTEST_SKIP() << "planting another account's folder needs root";
    std::filesystem::remove_all(name);
    c.plant(dir.path(), name);
    const bool wasLink = std::filesystem::is_symlink(name);
    const mode_t plantedMode = c.used ? 0 : modeOf(name);

    const auto folder = paths::privateTemporaryDirectory();
    EXPECT_EQ(modeOf(folder) & 07777, 0700u);
    EXPECT_TRUE(S_ISDIR(modeOf(folder)));
    EXPECT_EQ(ownerOf(folder), ::geteuid());
    if (c.used) {
      EXPECT_EQ(folder, name);
      EXPECT_EQ(paths::privateTemporaryDirectory(), name);
      continue;
    }
    EXPECT_NE(folder, name);
    EXPECT_TRUE(folder.filename().string().starts_with("tarnwell-")) << folder;
    EXPECT_EQ(paths::privateTemporaryDirectory(), folder);
    EXPECT_EQ(std::filesystem::is_symlink(name), wasLink);
    EXPECT_EQ(modeOf(name), plantedMode);
  }
}

}  // namespace
}  // namespace tarnwell
