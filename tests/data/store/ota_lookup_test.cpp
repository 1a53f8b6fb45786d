/*
 * Checks how DatabaseManager loads the bundled OTA lookup, which maps patch numbers to a platform
 * and OS version. A missing file, a file that is not a database, or a table of the wrong shape
 * gives an empty lookup and a log line instead of an exception.
 */
#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/store/database_manager.h"
#include "tests/data/support/database_fixture.h"

namespace tarnwell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::TempDir;

// Writes ota_lookup.db in dir with an empty patch_lookup table, then runs rowsSql unless it is
// empty.
std::filesystem::path makeLookup(const TempDir& dir, const std::string& rowsSql) {
  auto file = dir / "ota_lookup.db";
  SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("CREATE TABLE patch_lookup (patch_number TEXT, platform TEXT, os_version TEXT)");
  if (!rowsSql.empty()) db.exec(rowsSql);
  return file;
}

TEST(OtaLookup, LaterRowOfAPatchNumberWinsAndCountsOnce) {
  TempDir dir;
  const auto file = makeLookup(dir,
                               "INSERT INTO patch_lookup VALUES ('012-34567', 'iOS', '17.4'),"
                               "('012-34567', 'iPadOS', '17.4.1'), ('093-00001', 'macOS', '14.5')");
  LogCapture log;
  DatabaseManager manager(dir.path(), file);
  // Three rows share two patch numbers, so the lookup holds two entries.
  EXPECT_EQ(manager.otaLookup().size(), 2u);
  // The second row replaces the first, and its platform and version are joined by one space.
  EXPECT_EQ(manager.lookupPatchNumber("012-34567"), "iPadOS 17.4.1");
  EXPECT_EQ(manager.lookupPatchNumber("093-00001"), "macOS 14.5");
  EXPECT_EQ(manager.lookupPatchNumber("999-99999"), std::nullopt);
  EXPECT_EQ(log.sink().messages().back(), "OTA lookup loaded: 2 entries");
}

TEST(OtaLookup, MissingOrUnreadableResourceGivesAnEmptyLookup) {
  TempDir dir;
  {
    LogCapture log;
    EXPECT_TRUE(DatabaseManager::loadOTALookup(dir / "absent.db").empty());
    EXPECT_THAT(log.sink().messages(), ElementsAre("No bundled OTA lookup database found"));
  }
  // Plain text, so opening or querying it as SQLite fails.
  testing::writeFile(dir / "text.db", "this is not a database at all, just some text\n");
  {
    LogCapture log;
    EXPECT_TRUE(DatabaseManager::loadOTALookup(dir / "text.db").empty());
    const auto records = log.sink().records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_THAT(records[0].message, HasSubstr("Failed to load OTA lookup database: "));
  }
  {
    // A real database whose patch_lookup lacks the platform and os_version columns.
    const auto file = dir / "other.db";
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE patch_lookup (patch_number TEXT)");
    LogCapture log;
    EXPECT_TRUE(DatabaseManager::loadOTALookup(file).empty());
    EXPECT_THAT(log.sink().messages().front(), HasSubstr("Failed to load OTA lookup database: "));
  }
}

}  // namespace
}  // namespace tarnwell
