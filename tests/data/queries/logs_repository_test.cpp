/*
 * Tests LogsRepository against a real SQLite log database, created and migrated in a temporary
 * directory for each test. Rows go in through the fixture's insert helper, which maps each Entry
 * onto the log_entries columns. Each test then checks one read: content categories, device
 * families, OS-update patch detail, per-model detail, the date range, or how database errors
 * propagate. The patch lookup patches_ is assigned after the repository is built, and later reads
 * are expected to see it. WindowFiguresTest then checks that getWindowFigures gives exactly what
 * the single reads give, over generated rows and windows.
 */
#include "data/queries/logs_repository.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

// 2024-03-01 00:00:00 UTC in seconds since 2001-01-01.
constexpr double kMarch1 = 730944000.0;

// Turns seconds since the reference date into an Instant, so expectations can be written as
// offsets from kMarch1.
Instant at(double referenceSeconds) { return fromReferenceSeconds(referenceSeconds); }

// One log row to insert. An empty optional is stored as NULL. By default a row has 100 bytes,
// falls on kMarch1 and has no text columns, so each case sets only the fields it is about.
struct Entry {
  std::optional<std::string> url = std::nullopt;
  std::optional<int64_t> bytes = 100;
  std::optional<std::string> deviceModel = std::nullopt;
  std::optional<std::string> cacheStatus = std::nullopt;
  std::optional<std::string> clientType = std::nullopt;
  std::optional<std::string> userAgent = std::nullopt;
  std::optional<std::string> assetNamespace = std::nullopt;
  double timestamp = kMarch1;
};

using Breakdown = LogsRepository::ContentBreakdown;
using Device = LogsRepository::DeviceBreakdown;
using Detail = LogsRepository::ContentDetail;
using Model = LogsRepository::DeviceModelDetail;

class LogsRepositoryTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ exists before pool_ opens logs.db inside it.
  // The migration creates log_entries before any test inserts rows.
  LogsRepositoryTest() : pool_(dir_ / "logs.db", ConnectionPool::Access::readWriteCreate) {
    DatabaseManager::migrateLogsDatabase(pool_);
  }

  // Prepares the INSERT once and runs it for each entry. The eight placeholders follow the column
  // order written in the SQL.
  void insert(const std::vector<Entry>& entries) {
    pool_.write([&](SQLite::Database& db) {
      SQLite::Statement statement(
          db,
          "INSERT INTO log_entries (timestamp, url, bytes_transferred, device_model, "
          "cache_status, client_type, user_agent, asset_namespace) VALUES (?, ?, ?, ?, ?, ?, ?, "
          "?)");
      for (const auto& entry : entries) {
        // The statement must be reset after each exec before it can run again.
        statement.reset();
        // A parameter that is skipped below has to read as NULL, not keep the value bound for the
        // previous entry.
        statement.clearBindings();
        statement.bind(1, entry.timestamp);
        int index = 2;
        // The url parameter sits at index 2. The loop leaves index at 3, and bytes are then bound
        // there as an integer.
        for (const auto& text : {entry.url}) {
          if (text) statement.bind(index, *text);
          ++index;
        }
        if (entry.bytes) statement.bind(3, *entry.bytes);
        index = 4;
        // The five remaining text fields fill parameters 4 to 8, in the same order as the column
        // list.
        for (const auto& text : {entry.deviceModel, entry.cacheStatus, entry.clientType,
                                 entry.userAgent, entry.assetNamespace}) {
          if (text) statement.bind(index, *text);
          ++index;
        }
        statement.exec();
      }
    });
  }

  // Lets table-driven tests start each case from an empty table.
  void clear() {
    pool_.write([](SQLite::Database& db) { db.exec("DELETE FROM log_entries"); });
  }

  testing::TempDir dir_;
  ConnectionPool pool_;
  // Tests assign this map after the fixture is built, and later repository reads are expected to
  // use the new contents.
  OtaLookup patches_;
  LogsRepository repository_{pool_, patches_};
};

// A long path that matches no rule by itself.
const std::string kPlain = "https://cdn.example.net/some/long/path/of/no/kind.bin";

// Each case runs alone on an emptied table and must give a single breakdown row whose type and
// display name both equal the expected category. The cases fix the rule order and matching. An
// .ipa URL wins even when the path is short enough to count as cloud data. URL patterns ignore
// case, and an underscore in a pattern matches any character. Namespace and client type compare
// with case. A row with nothing known falls to Other.
TEST_F(LogsRepositoryTest, ContentCategoryFollowsTheFirstMatchingRule) {
  const struct {
    const char* name;
    Entry entry;
    const char* category;
  } cases[] = {
      {"itunes assets", {.url = "https://a/itunes-assets/x"}, "Apps"},
      {"ipa in any case", {.url = "https://a.example.com/Game.IPA?token=1"}, "Apps"},
      {"ipa before icloud", {.url = "/x.ipa"}, "Apps"},
      {"mobile asset of another kind",
       {.url = "https://a/MobileAssets/com_apple_MobileAsset_Font7/f.zip"},
       "Other"},
      {"mobile software update",
       {.url = "https://a/mobileassets/com_apple_MobileAsset_SoftwareUpdate/u.zip"},
       "OS Updates"},
      {"underscore matches any character",
       {.url = "https://a/mobileassets/com_apple_MobileAssetXSoftwareUpdate/u.zip"},
       "OS Updates"},
      {"system assets", {.url = "https://a/SystemAssets/x.zip"}, "OS Updates"},
      {"patch number prefix", {.url = "https://a/content/downloads/082-12345/p.zip"}, "OS Updates"},
      {"patches in capitals", {.url = "https://a/PATCHES/012-34567/p.zip"}, "OS Updates"},
      {"package", {.url = "https://a/downloads/Thing.PKG"}, "OS Updates"},
      {"icloud host", {.url = "https://p12-content.iCloud-content.com/long/path/x"}, "iCloud Data"},
      {"short path", {.url = "/abc"}, "iCloud Data"},
      {"short text without slash", {.url = "abc"}, "Other"},
      {"icloud namespace", {.url = kPlain, .assetNamespace = "icloud"}, "iCloud Data"},
      {"namespace compares case", {.url = kPlain, .assetNamespace = "iCloud"}, "Other"},
      {"cloudd", {.url = kPlain, .clientType = "cloudd"}, "iCloud Data"},
      {"mobile asset client", {.url = kPlain, .clientType = "MobileAsset"}, "OS Updates"},
      {"idle assets client", {.url = kPlain, .clientType = "idleassetsd"}, "OS Updates"},
      {"update agent in any case", {.url = kPlain, .userAgent = "SoftwareUpdated/1"}, "OS Updates"},
      {"app store client", {.url = kPlain, .clientType = "com.apple.appstored"}, "Apps"},
      {"client type compares case", {.url = kPlain, .clientType = "CLOUDD"}, "Other"},
      {"nothing known", {}, "Other"},
  };
  for (const auto& c : cases) {
    clear();
    insert({c.entry});
    const auto rows = repository_.getContentBreakdown();
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].assetType, c.category) << c.name;
    EXPECT_EQ(rows[0].displayName, c.category) << c.name;
  }
}

// The window is [kMarch1, kMarch1 + 3600). The row at +3600 and the row at -1 fall outside it.
// Rows with 0 or NULL bytes are left out. That leaves Apps with 300 + 100 = 400 bytes over 2
// requests and OS Updates with 600 bytes over 1, so the shares are 40 and 60. The Apps hit rate is
// weighted by bytes: 300 of 400 gives 75, where a count of requests would give 50. The "HIT" row
// gives 0, so cache status is compared with case.
TEST_F(LogsRepositoryTest, ContentBreakdownSharesAndHitRatesOverPositiveBytesInTheWindow) {
  insert({
      {.url = "/a.ipa", .bytes = 300, .cacheStatus = "hit"},
      {.url = "/b.ipa", .bytes = 100, .cacheStatus = "miss"},
      {.url = "/c.ipa", .bytes = 0, .cacheStatus = "hit"},
      {.url = "/d.ipa", .bytes = std::nullopt},
      {.url = "/e.pkg", .bytes = 600, .cacheStatus = "HIT"},
      {.url = "/f.pkg", .bytes = 1000, .timestamp = kMarch1 + 3600},
      {.url = "/g.pkg", .bytes = 5000, .timestamp = kMarch1 - 1},
  });
  const auto rows = repository_.getContentBreakdown(at(kMarch1), at(kMarch1 + 3600));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Breakdown{"OS Updates", "OS Updates", 1, 600, 60.0, 0.0}));
  EXPECT_EQ(rows[1], (Breakdown{"Apps", "Apps", 2, 400, 40.0, 75.0}));
  // With no window, OS Updates takes in the out-of-window rows as well: 600 + 1000 + 5000 = 6600.
  EXPECT_EQ(repository_.getContentBreakdown().front().totalBytes, 6600);
}

TEST_F(LogsRepositoryTest, EmptyDatabaseGivesEmptyFigures) {
  EXPECT_TRUE(repository_.getContentBreakdown().empty());
  EXPECT_TRUE(repository_.getDeviceBreakdown().empty());
  EXPECT_TRUE(repository_.getContentDetail("OS Updates").empty());
  EXPECT_TRUE(repository_.getDeviceDetail("iPhone", 0).empty());
  EXPECT_EQ(repository_.getDateRange(), LogsRepository::DateRange{});
}

// A lowercase model still lands in its family, because prefixes match without case. Two model
// prefixes share one family: 4 + 8 = 12 bytes and 2 models. An empty model and a NULL model both
// count as Unknown, 64 + 128 = 192 bytes, yet give one unique model. An unmatched prefix goes to
// Other.
TEST_F(LogsRepositoryTest, DeviceFamiliesByModelPrefixWithoutRegardToCase) {
  insert({
      {.bytes = 1, .deviceModel = "ipad7,1"},
      {.bytes = 2, .deviceModel = "iPhone15,2"},
      {.bytes = 4, .deviceModel = "MacBookPro18,1"},
      {.bytes = 8, .deviceModel = "iMac21,1"},
      {.bytes = 16, .deviceModel = "Watch6,1"},
      {.bytes = 32, .deviceModel = "AppleTV6,2"},
      {.bytes = 64, .deviceModel = ""},
      {.bytes = 128},
      {.bytes = 256, .deviceModel = "RealityDevice14,1"},
      {.bytes = 512, .deviceModel = "Watch6,2"},
  });
  std::map<std::string, std::pair<int64_t, int64_t>> seen;  // family -> bytes, models
  for (const auto& row : repository_.getDeviceBreakdown()) {
    seen[row.clientType] = {row.totalBytes, row.uniqueModels};
    EXPECT_EQ(row.displayName, row.clientType);
  }
  const std::map<std::string, std::pair<int64_t, int64_t>> expected{
      {"iPad", {1, 1}},      {"iPhone", {2, 1}},    {"Mac", {12, 2}},    {"Apple Watch", {528, 2}},
      {"Apple TV", {32, 1}}, {"Unknown", {192, 1}}, {"Other", {256, 1}},
  };
  EXPECT_EQ(seen, expected);
}

// Without a lookup, the four rows with no or empty model and positive bytes make Unknown 500 + 70
// + 30 + 40 = 640. The NULL-bytes row still counts as a request, giving 5. The family row has 300
// bytes over 2 requests, the 0-byte one included. Shares are taken over 940.
TEST_F(LogsRepositoryTest, UnknownDevicesCountUnderThePlatformOfTheirPatch) {
  const std::vector<Entry> entries{
      {.url = "https://a/patches/012-34567/p.zip", .bytes = 500},
      {.url = "https://a/patches/012-34567/q.zip", .bytes = std::nullopt},
      {.url = "https://a/patches/012345678/p.zip", .bytes = 70},
      {.url = "https://a/patches/099-99999/p.zip", .bytes = 30, .deviceModel = ""},
      {.url = "https://a/PATCHES/012-34567/p.zip", .bytes = 40},
      {.url = "https://a/x", .bytes = 300, .deviceModel = "iPad8,1"},
      {.url = "https://a/patches/012-34567/p.zip", .bytes = 0, .deviceModel = "iPad8,2"},
  };
  insert(entries);

  // The empty model text is a distinct value to SQL counting; NULL is not.
  const auto withoutLookup = repository_.getDeviceBreakdown();
  ASSERT_EQ(withoutLookup.size(), 2u);
  EXPECT_EQ(withoutLookup[0], (Device{"Unknown", "Unknown", 5, 640, 640 * 100.0 / 940, 1}));
  EXPECT_EQ(withoutLookup[1], (Device{"iPad", "iPad", 2, 300, 300 * 100.0 / 940, 2}));

  // Assigned after the first read. The second read must pick up the mapping without rebuilding the
  // repository.
  patches_ = {{"012-34567", {"iPadOS", "17.4.1"}},
              {"012345678", {"iOS", "17.0"}},
              {"099-99999", {"bridgeOS", "8.0"}}};
  // The mapped patch's 500-byte row and its NULL-bytes request move into the family: 300 + 500 =
  // 800 over 4 requests. The other 70 + 30 + 40 = 140 stay Unknown. The total stays 940.
  const auto rows = repository_.getDeviceBreakdown();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Device{"iPad", "iPad", 4, 800, 800 * 100.0 / 940, 2}));
  EXPECT_EQ(rows[1], (Device{"Unknown", "Unknown", 3, 140, 140 * 100.0 / 940, 1}));
}

// Bytes of 0 or NULL produce no family row at all, not a row showing zero.
TEST_F(LogsRepositoryTest, DeviceBreakdownIsEmptyWithoutBytes) {
  insert({{.bytes = 0, .deviceModel = "iPhone15,2"}, {.bytes = std::nullopt}});
  EXPECT_TRUE(repository_.getDeviceBreakdown().empty());
}

// OS Updates within [kMarch1, kMarch1 + 1) comes to 1000 bytes. The 0-byte row is left out, and
// the .ipa row counts as Apps. The two rows of the first known patch, one with no trailing file,
// give 200, which is 20%. The other known patch gives 300, which is 30%. The rest goes last as 150
// + 50 + 50 + 50 + 200 = 500, or 50%: unknown patches, malformed patch ids and the package.
TEST_F(LogsRepositoryTest, PatchDetailNamesKnownPatchesAndGathersTheRestLast) {
  patches_ = {{"012-34567", {"iOS", "17.4.1"}}, {"045-11111", {"macOS", "14.4"}}};
  insert({
      {.url = "https://a/patches/012-34567/a.zip", .bytes = 100},
      {.url = "https://a/patches/012-34567", .bytes = 100},
      {.url = "https://a/patches/045-11111/b.zip", .bytes = 300},
      {.url = "https://a/patches/077-22222/c.zip", .bytes = 150},
      {.url = "https://a/patches/078-33333/c.zip", .bytes = 50},
      {.url = "https://a/patches/012-345678/d.zip", .bytes = 50},
      {.url = "https://a/patches/012x34567/d.zip", .bytes = 50},
      {.url = "https://a/downloads/x.pkg", .bytes = 200},
      {.url = "https://a/PATCHES/045-11111/b.zip", .bytes = 0},
      {.url = "https://a/patches/045-11111/b.ipa", .bytes = 9999},
  });
  const auto rows = repository_.getContentDetail("OS Updates", at(kMarch1), at(kMarch1 + 1));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Detail{"macOS 14.4 (045-11111)", 30.0}));
  EXPECT_EQ(rows[1], (Detail{"iOS 17.4.1 (012-34567)", 20.0}));
  EXPECT_EQ(rows[2].name, "Other OS Updates");
  EXPECT_DOUBLE_EQ(rows[2].percentage, 50.0);
}

// Patches 010 to 031 carry 100 to 121 bytes, and a package carries 100000, for a total of 100000 +
// 2200 + 231. The 20 largest patches are kept: one is named, and 19 unknown ones are folded into
// Other. The two smallest patches and the package are not kept, so their bytes show in no detail
// row.
TEST_F(LogsRepositoryTest, PatchDetailKeepsTwentyRowsBeforeOther) {
  std::vector<Entry> entries;
  entries.reserve(22);
  for (int i = 0; i < 22; ++i) {
    entries.push_back(
        {.url = "https://a/patches/0" + std::to_string(10 + i) + "-00000/p.zip", .bytes = 100 + i});
  }
  entries.push_back({.url = "https://a/x.pkg", .bytes = 100000});
  insert(entries);
  patches_ = {{"031-00000", {"iOS", "18.0"}}};
  const auto rows = repository_.getContentDetail("OS Updates");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "iOS 18.0 (031-00000)");
  EXPECT_EQ(rows[1].name, "Other OS Updates");
  // The 19 unknown patches kept by the limit; the two smallest and the package are not among them.
  double unknown = 0;
  for (int i = 2; i < 21; ++i) unknown += (100 + i) * 100.0 / (100000 + 22 * 100 + 231);
  EXPECT_NEAR(rows[1].percentage, unknown, 1e-9);
}

// The shares divide by the sum of the rows themselves, in their order, not by the sum of the
// patch totals: with fractional byte counts (a damaged or foreign row) the last digits differ.
TEST_F(LogsRepositoryTest, PatchSharesDivideByTheSumOfTheRows) {
  // Byte counts are bound as doubles here, so the sums carry rounding that depends on the order of
  // addition.
  patches_ = {{"012-34567", {"iOS", "17.4.1"}}, {"045-11111", {"macOS", "14.4"}}};
  const std::vector<std::pair<std::string, double>> rows{{"012-34567", 9.0},
                                                         {"012-34567", 0.3},
                                                         {"012-34567", 9.4},
                                                         {"045-11111", 6.9},
                                                         {"045-11111", 7.3}};
  pool_.write([&](SQLite::Database& db) {
    SQLite::Statement statement(
        db, "INSERT INTO log_entries (timestamp, url, bytes_transferred) VALUES (?, ?, ?)");
    for (const auto& [patch, bytes] : rows) {
      statement.reset();
      statement.bind(1, kMarch1);
      statement.bind(2, "https://a/patches/" + patch + "/p.zip");
      statement.bind(3, bytes);
      statement.exec();
    }
  });
  // Adds the bytes in row order, the same way the detail shares are expected to be summed.
  double total = 0;
  double ios = 0;
  for (const auto& [patch, bytes] : rows) {
    total += bytes;
    if (patch == "012-34567") ios += bytes;
  }
  double macos = 0;
  for (const auto& [patch, bytes] : rows) {
    if (patch == "045-11111") macos += bytes;
  }
  // Guards the test's meaning. If both sums came out equal, the test could no longer tell the two
  // ways of dividing apart.
  ASSERT_NE(total, ios + macos) << "the fixture no longer tells the two sums apart";
  const auto details = repository_.getContentDetail("OS Updates");
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0], (Detail{"iOS 17.4.1 (012-34567)", ios * 100.0 / total}));
  EXPECT_EQ(details[1], (Detail{"macOS 14.4 (045-11111)", macos * 100.0 / total}));
}

// There are 25 models with 1001 to 1025 bytes, plus 2000 and 1500 on two spellings of one model,
// plus 900 in another family. The family total passed in adds 700 bytes that no model row holds.
// The top 20 are 2000, 1500 and 1025 down to 1008, so rows[19] is model 8. The lowercase spelling
// is shown as its raw text. The remainder row is the family total minus the named bytes: 7028 +
// 700.
TEST_F(LogsRepositoryTest, DeviceDetailNamesTheTopTwentyModels) {
  std::vector<Entry> entries;
  for (int i = 1; i <= 25; ++i) {
    entries.push_back({.bytes = 1000 + i, .deviceModel = "iPhone99," + std::to_string(i)});
  }
  entries.push_back({.bytes = 2000, .deviceModel = "iPhone15,2"});
  entries.push_back({.bytes = 1500, .deviceModel = "iphone15,2"});
  entries.push_back({.bytes = 900, .deviceModel = "iPad8,1"});
  insert(entries);
  const int64_t family = 25 * 1000 + 325 + 2000 + 1500 + 700;

  const auto rows = repository_.getDeviceDetail("iPhone", family);
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_EQ(rows[0], (Model{"iPhone 14 Pro", 2000 * 100.0 / family}));
  EXPECT_EQ(rows[1], (Model{"iphone15,2", 1500 * 100.0 / family}));
  EXPECT_EQ(rows[2], (Model{"iPhone99,25", 1025 * 100.0 / family}));
  EXPECT_EQ(rows[19].name, "iPhone99,8");
  // The seven smallest models (1001 to 1007 bytes) and the 700 bytes without a model.
  EXPECT_EQ(rows[20], (Model{"Unidentified models", (7 * 1000 + 28 + 700) * 100.0 / family}));
}

// 650 + 74 + 24 equals 748 exactly, so no remainder row is added. Against 750, a fourth row
// carries the 2 leftover bytes.
TEST_F(LogsRepositoryTest, UnidentifiedModelsOnlyWhereBytesRemain) {
  // 650 + 74 + 24 of 748: every byte is named, though the rounded shares sum below 100.
  insert({{.bytes = 650, .deviceModel = "iPad8,1"},
          {.bytes = 74, .deviceModel = "iPad8,2"},
          {.bytes = 24, .deviceModel = "iPad8,3"}});
  EXPECT_EQ(repository_.getDeviceDetail("iPad", 748).size(), 3u);
  const auto withRemainder = repository_.getDeviceDetail("iPad", 750);
  ASSERT_EQ(withRemainder.size(), 4u);
  EXPECT_EQ(withRemainder[3], (Model{"Unidentified models", 2 * 100.0 / 750}));
}

// Two rows of 2^62 sum to 2^63, which does not fit in a signed 64-bit integer. SQLite's SUM raises
// "integer overflow", and each breakdown must throw that error rather than return rows.
TEST_F(LogsRepositoryTest, BreakdownsBeyondSixtyFourBitsFailInsteadOfComingBackEmpty) {
  constexpr int64_t k2To62 = int64_t{1} << 62;
  insert({{.url = "https://a/patches/012-34567/p.zip", .bytes = k2To62},
          {.url = "https://a/patches/099-99999/p.zip", .bytes = k2To62}});
  for (const auto& read :
       std::vector<std::function<void()>>{[&] { (void)repository_.getDeviceBreakdown(); },
                                          [&] { (void)repository_.getContentBreakdown(); }}) {
    try {
      read();
      ADD_FAILURE() << "a sum beyond 64 bits was answered";
    } catch (const SQLite::Exception& error) {
      EXPECT_STREQ(error.what(), "integer overflow");
    }
  }
}

// The Mac family takes in three model prefixes. A model with no known name appears as its raw
// text, and the 0-byte model is omitted. The watch family gets 10 of 40 named and 30 as remainder.
// The TV family needs no remainder row. Families without per-model detail, and a family total of
// 0, give an empty list.
TEST_F(LogsRepositoryTest, DeviceDetailFamilies) {
  insert({
      {.bytes = 300, .deviceModel = "iMac21,1"},
      {.bytes = 100, .deviceModel = "Mac14,2"},
      {.bytes = 50, .deviceModel = "MacBookPro11,1"},
      {.bytes = 0, .deviceModel = "Mac13,1"},
      {.bytes = 10, .deviceModel = "Watch7,11"},
      {.bytes = 10, .deviceModel = "AppleTV14,1"},
      {.bytes = 10, .deviceModel = ""},
  });
  EXPECT_EQ(repository_.getDeviceDetail("Mac", 450),
            (std::vector<Model>{{"iMac 24-inch (M1, 2021) - 2 ports", 300 * 100.0 / 450},
                                {"MacBook Air 13-inch (M2, 2022)", 100 * 100.0 / 450},
                                {"MacBookPro11,1", 50 * 100.0 / 450}}));
  EXPECT_EQ(repository_.getDeviceDetail("Apple Watch", 40),
            (std::vector<Model>{{"Apple Watch Series 10 46mm (GPS+Cellular)", 25.0},
                                {"Unidentified models", 75.0}}));
  EXPECT_EQ(repository_.getDeviceDetail("Apple TV", 10),
            (std::vector<Model>{{"Apple TV 4K 3rd Gen", 100.0}}));
  for (const char* family : {"Unknown", "Other", "Apple Vision", "HomePod"}) {
    EXPECT_TRUE(repository_.getDeviceDetail(family, 1000).empty()) << family;
  }
  EXPECT_TRUE(repository_.getDeviceDetail("Mac", 0).empty());
}

// The range covers every row whatever its bytes. The oracle reads MIN and MAX straight from the
// table for comparison.
TEST_F(LogsRepositoryTest, DateRangeSpansAllRows) {
  insert({{.bytes = 0, .timestamp = kMarch1 + 10},
          {.bytes = std::nullopt, .timestamp = kMarch1},
          {.bytes = 5, .timestamp = kMarch1 + 5.5}});
  const auto oracle = pool_.read([](SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT MIN(timestamp), MAX(timestamp) FROM log_entries");
    query.executeStep();
    return LogsRepository::DateRange{at(query.getColumn(0).getDouble()),
                                     at(query.getColumn(1).getDouble())};
  });
  EXPECT_EQ(oracle, (LogsRepository::DateRange{at(kMarch1), at(kMarch1 + 10)}));
  EXPECT_EQ(repository_.getDateRange(), oracle);
}

// A damaged time (centuries away, infinite) must neither wrap nor stretch the range: such rows
// are passed over, as are NULL ones.
TEST_F(LogsRepositoryTest, DateRangePassesOverTimesNoInstantHolds) {
  const double infinity = std::numeric_limits<double>::infinity();
  for (const double damaged : {1e10, -1.1e10, 1e18, -1e18, infinity, -infinity}) {
    SCOPED_TRACE(damaged);
    clear();
    insert({{.timestamp = kMarch1}, {.timestamp = damaged}, {.timestamp = kMarch1 + 10}});
    EXPECT_EQ(repository_.getDateRange(),
              (LogsRepository::DateRange{at(kMarch1), at(kMarch1 + 10)}));
  }
  clear();
  insert({{.timestamp = 1e18}});
  EXPECT_EQ(repository_.getDateRange(), LogsRepository::DateRange{});
}

// With the table gone, every read must throw the SQLite error rather than return empty figures.
TEST_F(LogsRepositoryTest, FailingQueryThrowsTheDatabaseError) {
  pool_.write([](SQLite::Database& db) { db.exec("DROP TABLE log_entries"); });
  EXPECT_THROW((void)repository_.getContentBreakdown(), SQLite::Exception);
  EXPECT_THROW((void)repository_.getDeviceBreakdown(), SQLite::Exception);
  EXPECT_THROW((void)repository_.getContentDetail("OS Updates"), SQLite::Exception);
  EXPECT_THROW((void)repository_.getDeviceDetail("iPad", 10), SQLite::Exception);
  EXPECT_THROW((void)repository_.getDateRange(), SQLite::Exception);
}

}  // namespace
}  // namespace tarnwell

namespace tarnwell {
namespace {

// The one-pass figures against the single operations, whose queries are the breakdowns' SQL.
class WindowFiguresTest : public LogsRepositoryTest {
 protected:
  // Builds the expected figures from the single reads. Patch detail is filled only when an OS
  // Updates row exists. Device detail is read for each family in breakdown order, passing that
  // family's totalBytes.
  [[nodiscard]] LogsRepository::WindowFigures oneByOne(std::optional<Instant> from,
                                                       std::optional<Instant> to) const {
    LogsRepository::WindowFigures figures;
    figures.content = repository_.getContentBreakdown(from, to);
    figures.devices = repository_.getDeviceBreakdown(from, to);
    for (const auto& row : figures.content) {
      if (row.assetType == "OS Updates") {
        figures.osUpdatePatches = repository_.getContentDetail(row.assetType, from, to);
      }
    }
    for (const auto& row : figures.devices) {
      figures.deviceDetails.push_back(
          repository_.getDeviceDetail(row.clientType, row.totalBytes, from, to));
    }
    return figures;
  }

  // Compares field by field, so a failure points at the part that differs.
  void expectSameFigures(std::optional<Instant> from, std::optional<Instant> to) {
    const auto expected = oneByOne(from, to);
    const auto figures = repository_.getWindowFigures(from, to);
    EXPECT_EQ(figures.content, expected.content);
    EXPECT_EQ(figures.devices, expected.devices);
    EXPECT_EQ(figures.osUpdatePatches, expected.osUpdatePatches);
    EXPECT_EQ(figures.deviceDetails, expected.deviceDetails);
  }

  void exec(const std::string& sql) {
    pool_.write([&](SQLite::Database& db) { db.exec(sql); });
  }
};

// A fixed linear congruential step. It returns the upper bits reduced modulo bound, so a given
// seed always produces the same rows.
uint64_t nextRandom(uint64_t& state, uint64_t bound) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return (state >> 33) % bound;
}

// 3000 generated rows. Every field may be absent. Bytes include 0 and -3, and a repeated 1000
// makes ties likely. Times are whole hours over three days. The windows cover open ends, an empty
// window with from equal to to, a window before all data, and one starting a second past an hour.
TEST_F(WindowFiguresTest, EqualTheSingleOperationsOverGeneratedRowsAndWindows) {
  const std::vector<std::string> urls = {
      "https://a.example/itunes-assets/x/app.ipa",
      "https://a.example/mobileassets/font.zip",
      "https://a.example/MobileAssets/com_apple_MobileAsset_SoftwareUpdate/u.zip",
      "https://a.example/SYSTEMASSETS/x",
      "https://a.example/recoveryos/x",
      "https://a/b/x.pkg",
      "https://icloud-content.example/blob",
      "/short",
      "/this/is/a/long/path/of/no/kind/at/all",
      kPlain,
      "https://a/patches/012-34567/p.zip",
      "https://a/patches/031-00000/p.zip",
      "https://a/patches/099-99999/p.zip",
      "https://a/patches/0123456789/p.zip",
      "https://a/patches/777-00001",
      "https://a/PATCHES/012-34567/p.zip",
      "https://a/patches/",
      "http://u.example/2024/093-12345/x.zip"};
  std::vector<std::string> models = {
      "",         "RealityDevice14,1", "ipad8,1",    "MacBookPro18,1",
      "iMac21,1", "Watch6,1",          "AppleTV6,2", "iPhone15,2"};
  for (int i = 0; i < 26; ++i) models.push_back("iPhone99," + std::to_string(i));
  const std::vector<std::string> clients = {"cloudd", "MobileAsset", "idleassetsd",
                                            "com.apple.appstored", "nsurlsessiond"};
  const std::vector<int64_t> byteChoices = {0, -3, 1000, 1000, 2000, 12345, 500000};
  uint64_t state = 2024;
  std::vector<Entry> entries;
  for (int i = 0; i < 3000; ++i) {
    Entry entry;
    if (nextRandom(state, 15) != 0) entry.url = urls[nextRandom(state, urls.size())];
    if (nextRandom(state, 12) != 0) {
      entry.bytes = byteChoices[nextRandom(state, byteChoices.size())];
    } else {
      entry.bytes = std::nullopt;
    }
    if (nextRandom(state, 4) != 0) entry.deviceModel = models[nextRandom(state, models.size())];
    if (nextRandom(state, 3) == 0) entry.cacheStatus = nextRandom(state, 2) ? "hit" : "miss";
    if (nextRandom(state, 3) == 0) entry.clientType = clients[nextRandom(state, clients.size())];
    if (nextRandom(state, 9) == 0) entry.userAgent = "softwareupdated/1.0";
    if (nextRandom(state, 9) == 0) entry.assetNamespace = "icloud";
    // Whole hours, so rows fall exactly on the windows' bounds.
    entry.timestamp = kMarch1 + 3600.0 * static_cast<double>(nextRandom(state, 72));
    entries.push_back(entry);
  }
  insert(entries);
  patches_ = {{"012-34567", {"iPadOS", "17.4.1"}},
              {"031-00000", {"iOS", "18.0"}},
              {"099-99999", {"bridgeOS", "8.0"}}};

  const double day = 86400;
  const struct {
    std::optional<Instant> from;
    std::optional<Instant> to;
  } windows[] = {
      {at(kMarch1 + day), at(kMarch1 + 2 * day)},
      {at(kMarch1), at(kMarch1 + 3 * day)},
      {at(kMarch1 + 3601), at(kMarch1 + 7 * 3600)},
      {std::nullopt, std::nullopt},
      {at(kMarch1 + day), std::nullopt},
      {std::nullopt, at(kMarch1 + day)},
      {at(kMarch1 + day), at(kMarch1 + day)},
      {at(kMarch1 - day), at(kMarch1)},
  };
  for (const auto& window : windows) {
    SCOPED_TRACE(window.from ? toReferenceSeconds(*window.from) : -1);
    expectSameFigures(window.from, window.to);
  }
  // The three-day window holds every row. These checks keep the comparison meaningful by requiring
  // that the generator reached four categories, several patch rows and some devices.
  const auto month = repository_.getWindowFigures(at(kMarch1), at(kMarch1 + 3 * day));
  EXPECT_EQ(month.content.size(), 4u);
  EXPECT_GT(month.osUpdatePatches.size(), 2u);
  ASSERT_FALSE(month.devices.empty());
}

// Ties must break by name in both the one-pass and the single reads.
TEST_F(WindowFiguresTest, TiesComeInTheOrderOfTheirNames) {
  std::vector<Entry> entries = {
      // Apps and iCloud Data carry equal bytes; Mac and iPad as well.
      {.url = "https://a/x.ipa", .bytes = 600, .deviceModel = "Mac14,2"},
      {.url = "https://icloud.example/x", .bytes = 600, .deviceModel = "iPad8,1"},
  };
  // 24 patches and 24 models of equal size: the limit of 20 keeps the first by their text.
  for (int i = 0; i < 24; ++i) {
    // 7 and 24 share no factor, so (i * 7) % 24 visits 0 to 23 once each. The suffixes 10 to 33
    // are therefore inserted out of order.
    const std::string n = std::to_string(10 + (i * 7) % 24);
    entries.push_back({.url = "https://a/patches/0" + n + "-00000/p.zip", .bytes = 50});
    entries.push_back({.url = kPlain, .bytes = 25, .deviceModel = "iPhone9" + n + ",1"});
  }
  insert(entries);
  expectSameFigures(std::nullopt, std::nullopt);

  const auto figures = repository_.getWindowFigures(std::nullopt, std::nullopt);
  // Unknown leads with the patches' 1200 bytes; 600 each for three families, by their bytes.
  std::vector<std::string> families;
  for (const auto& row : figures.devices) families.push_back(row.clientType);
  // The patches' 1200 bytes have no model and lead as Unknown. The three 600-byte families follow
  // in byte order of their names, uppercase first.
  EXPECT_EQ(families, (std::vector<std::string>{"Unknown", "Mac", "iPad", "iPhone"}));
  ASSERT_EQ(figures.deviceDetails[3].size(), 21u);
  // All 24 models tie at 25 bytes. The limit keeps suffixes 10 to 29 by text, and the rest go to
  // the remainder row.
  EXPECT_EQ(figures.deviceDetails[3].front().name, "iPhone910,1");
  EXPECT_EQ(figures.deviceDetails[3][19].name, "iPhone929,1");
  EXPECT_EQ(figures.content[0].assetType, "OS Updates");
  EXPECT_EQ(figures.content[1].assetType, "Apps");
  EXPECT_EQ(figures.content[2].assetType, "Other");
}

// One state has a fractional byte count. The next has an integer count again plus a URL stored as
// BLOB. In both, the one-pass figures must equal the single reads.
TEST_F(WindowFiguresTest, ValuesTheRulesCannotSumExactlyAreLeftToTheQueries) {
  insert({{.url = kPlain, .bytes = 100, .deviceModel = "iPhone15,2"},
          {.url = "https://a/patches/012-34567/p.zip", .bytes = 70}});
  exec(
      "INSERT INTO log_entries (timestamp, url, bytes_transferred, device_model) VALUES "
      "(730944000, 'https://a/x.ipa', 2.5, 'iPad8,1')");
  expectSameFigures(std::nullopt, std::nullopt);
  exec("UPDATE log_entries SET bytes_transferred = 3 WHERE bytes_transferred = 2.5");
  exec(
      "INSERT INTO log_entries (timestamp, url, bytes_transferred, device_model) VALUES "
      "(730944000, CAST('https://a/patches/012-34567/p.zip' AS BLOB), 40, NULL)");
  expectSameFigures(std::nullopt, std::nullopt);
}

// Both an overflowing sum and a missing table must end the one-pass read with the SQLite error.
TEST_F(WindowFiguresTest, FailuresEndTheReadWithTheDatabaseError) {
  constexpr int64_t k2To62 = int64_t{1} << 62;
  insert({{.url = "https://a/patches/012-34567/p.zip", .bytes = k2To62},
          {.url = "https://a/patches/099-99999/p.zip", .bytes = k2To62}});
  EXPECT_THROW((void)repository_.getWindowFigures(at(kMarch1 - 10), at(kMarch1 + 10)),
               SQLite::Exception);
  exec("DROP TABLE log_entries");
  EXPECT_THROW((void)repository_.getWindowFigures(at(kMarch1 - 10), at(kMarch1 + 10)),
               SQLite::Exception);
}

}  // namespace
}  // namespace tarnwell
