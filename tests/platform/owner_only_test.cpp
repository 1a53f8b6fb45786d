#include "platform/owner_only.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/file_modes.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using testing::modeOf;

constexpr uid_t kOtherAccount = 65534;

// What stands at the path decides: the user's own loose items are closed, anything else is
// refused by name and left exactly as it was (the item and whatever a link points at).
TEST(OwnerOnly, OnlyTheUsersOwnItemsAreClosedAndNothingElseIsTouched) {
  const struct {
    const char* name;
    std::function<void(const fs::path& base, const fs::path& at)> plant;
    bool needsRoot;
    std::errc refusal;  // std::errc() when the item is the user's
    int mode;           // of the item afterwards, or of the link's target
  } cases[] = {
      {"the user's loose file",
       [](const auto&, const auto& at) {
         testing::writeFile(at, "x");
         fs::permissions(at, fs::perms(0644));
       },
       false, std::errc(), 0600},
      {"the user's loose folder",
       [](const auto&, const auto& at) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms(0755));
       },
       false, std::errc(), 0700},
      {"a link to the user's loose file",
       [](const auto& base, const auto& at) {
         testing::writeFile(base / "target", "x");
         fs::permissions(base / "target", fs::perms(0644));
         fs::create_symlink(base / "target", at);
       },
       false, std::errc::too_many_symbolic_link_levels, 0644},
      {"a FIFO",
       [](const auto&, const auto& at) {
         ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
         fs::permissions(at, fs::perms(0644));
       },
       false, std::errc::invalid_argument, 0644},
      {"another account's loose file",
       [](const auto&, const auto& at) {
         testing::writeFile(at, "x");
         fs::permissions(at, fs::perms(0666));
         ASSERT_EQ(::chown(at.c_str(), kOtherAccount, kOtherAccount), 0);
       },
       true, std::errc::operation_not_permitted, 0666},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    const testing::TempDir dir;
    const fs::path at = dir / "item";
    c.plant(dir.path(), at);
    const std::error_code error = restrictToOwner(at);
    if (c.refusal == std::errc()) {
      EXPECT_FALSE(error) << error.message();
    } else {
      EXPECT_TRUE(error == c.refusal) << error.message();
    }
    const bool link = fs::is_symlink(at);
    EXPECT_EQ(modeOf(link ? dir / "target" : at), c.mode);
    if (c.refusal != std::errc()) {
      EXPECT_NE(std::string(OwnerOnlyError(at, error).what()).find(at.string()), std::string::npos);
    }
  }
  const testing::TempDir dir;
  EXPECT_FALSE(restrictToOwner(dir / "missing"));
}

// A data folder in a shared place: made 0700 when missing; a link or another account's folder
// in its place is refused with nothing made in it or changed.
TEST(OwnerOnly, FolderIsMadeOrRefusedWithoutChangingWhatStandsThere) {
  const testing::TempDir dir;
  const fs::path made = dir / "shared" / "Mine";
  EXPECT_FALSE(makeOwnerOnlyFolder(made));
  EXPECT_EQ(modeOf(made), 0700);

  fs::create_directory(dir / "elsewhere");
  fs::permissions(dir / "elsewhere", fs::perms(0755));
  fs::create_directory_symlink(dir / "elsewhere", dir / "shared" / "Linked");
  const std::error_code linked = makeOwnerOnlyFolder(dir / "shared" / "Linked");
  EXPECT_TRUE(linked == std::errc::too_many_symbolic_link_levels) << linked.message();
  EXPECT_EQ(modeOf(dir / "elsewhere"), 0755);
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  EXPECT_EQ(OwnerOnlyError(dir / "shared" / "Linked", linked).what(),
            (dir / "shared" / "Linked").string() + " is a link, not an item of this user's own");

  if (::geteuid() != 0) GTEST_SKIP() << "planting another account's folder needs root";
  const fs::path theirs = dir / "shared" / "Theirs";
  fs::create_directory(theirs);
  fs::permissions(theirs, fs::perms::all);
  ASSERT_EQ(::chown(theirs.c_str(), kOtherAccount, kOtherAccount), 0);
  EXPECT_TRUE(makeOwnerOnlyFolder(theirs) == std::errc::operation_not_permitted);
  EXPECT_EQ(modeOf(theirs), 0777);
}

// Another account that may write the folder swaps a link to the user's file in for the loose
// file, and back, as fast as it can while the loose file is closed again and again: the change
// lands on the loose file, never on the file the link points at.
TEST(OwnerOnly, ASwappedInLinkCannotRedirectTheChange) {
  const testing::TempDir dir;
  const fs::path at = dir / "logs.db-wal";
  const fs::path spare = dir / "spare";
  const fs::path victim = dir / "victim";
  testing::writeFile(victim, "the user's own");
  fs::permissions(victim, fs::perms(0644));
  testing::writeFile(at, "");
  fs::create_symlink(victim, spare);
  const int loose = ::open(at.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(loose, 0);

  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done) ::renameat2(AT_FDCWD, at.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
  });
  int closed = 0;
  for (int i = 0; i < 200000; ++i) {
    ::fchmod(loose, 0644);
    static_cast<void>(restrictToOwner(at));
    struct stat info {};
    if (::fstat(loose, &info) == 0 && (info.st_mode & 07777) == 0600) ++closed;
  }
  done = true;
  swapper.join();
  ::close(loose);
  EXPECT_EQ(modeOf(victim), 0644);
  EXPECT_GT(closed, 0);  // the loose file itself was met and closed
}

}  // namespace
}  // namespace tarnwell
