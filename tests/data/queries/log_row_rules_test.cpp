/*
 * Checks that the C++ functions in log_row_rules give the same results as the SQL expressions in
 * log_row_sql, with SQLite in an in-memory database evaluating the SQL as the reference. Each SQL
 * fragment is wrapped in a SELECT over a one-row subquery of bound parameters. Strings, a seeded
 * generator, builds URLs from edge-case pieces and picks the other fields, some of them NULL, so
 * every run sees the same inputs. For each input the two results must be equal, and a mismatch
 * prints the input that caused it.
 */
#include "data/queries/log_row_rules.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/queries/log_row_sql.h"

namespace tarnwell {
namespace {

using log_row_rules::ContentFields;
using namespace std::string_literals;

// The rules as the breakdowns' SQL states them, evaluated by SQLite itself: the oracle.
const std::string kContentCategorySql =
    std::string("SELECT ") + log_row_sql::kContentCategory +
    " FROM (SELECT ? as url, ? as asset_namespace, ? as client_type, ? as user_agent)";
// Device family takes a single bound parameter, the device model.
const std::string kDeviceFamilySql =
    std::string("SELECT ") + log_row_sql::kDeviceFamily + " FROM (SELECT ? as device_model)";
// device_model is fixed to NULL, so the fragment is evaluated with the URL as its only input.
const std::string kPatchIdSql = std::string("SELECT ") + log_row_sql::kModellessPatchId +
                                " FROM (SELECT ? as url, NULL as device_model)";
// kPatchNumber reads patch_raw, which kPatchRaw computes from the URL, hence the two nested
// subqueries.
const std::string kPatchNumberSql = std::string("SELECT ") + log_row_sql::kPatchNumber +
                                    " FROM (SELECT " + log_row_sql::kPatchRaw +
                                    " as patch_raw FROM (SELECT ? as url))";

// Pieces that sit on the rules' edges: every pattern in mixed case, "_" places filled with
// ASCII, multi-byte and broken characters, NUL bytes, patch paths of every shape.
const std::vector<std::string> kPieces = {"https://host.example",
                                          "/itunes-assets/",
                                          "/ITUNES-ASSETS/",
                                          ".ipa",
                                          ".IPA",
                                          "mobileassets",
                                          "MobileAssets",
                                          "MobileAsset_SoftwareUpdate",
                                          "mobileassetXsoftwareupdate",
                                          "MobileAsset\xC3\xA9SoftwareUpdate",
                                          "MobileAsset\xF0\x9F\x98\x80MacSoftwareUpdate",
                                          "MobileAsset\x80MobileSoftwareUpdate",
                                          "MobileAsset\xC3\x80\x80SoftwareUpdate",
                                          "MobileAssetSoftwareUpdate",
                                          "mobileasset",
                                          "systemassets",
                                          "SOFTWAREUPDATE",
                                          "/082-",
                                          "/072-",
                                          "/089-",
                                          "/093-",
                                          "/047-",
                                          "/122-",
                                          "/12-",
                                          "Patches",
                                          "recoveryOS",
                                          ".Pkg",
                                          "iCloud",
                                          "/",
                                          "/a",
                                          "\xC3\xA9",
                                          "\xE2\x82\xAC",
                                          "\x80",
                                          "\xC3",
                                          "\xFF",
                                          std::string(1, '\0'),
                                          "/patches/",
                                          "/patches/012-34567/",
                                          "/patches/012-34567",
                                          "/patches/012-345678",
                                          "/patches/0\xC3\xA9-34567/",
                                          "/patches/01\xC3\xA9-3456/",
                                          "/patches/\x80\x80"s + "12-34567/",
                                          "/patches/012-3\0"s + "567/",
                                          "/PATCHES/012-34567/",
                                          "x",
                                          "_",
                                          "%",
                                          "0123456789",
                                          "abcdefghijklmnopqrstuvwxyz0123"};

// The "s" suffix keeps the trailing NUL byte, which a plain literal would cut off.
const std::vector<std::string> kClientTypes = {
    "cloudd", "MobileAsset", "mobileasset", "idleassetsd", "com.apple.appstored", "", "cloudd\0"s};
// Covers mixed case, a longer and a shorter word, and a leading NUL byte.
const std::vector<std::string> kUserAgents = {"softwareupdated/1.0", "SoftwareUpdated",
                                              "xsoftwareupdated", "softwareupdate",
                                              "\0softwareupdated"s};
// Covers exact identifiers, wrong case, empty text, NUL bytes, a partial word, a leading space and
// a leading multi-byte character.
const std::vector<std::string> kModels = {"iPad8,1",    "ipad",
                                          "IPHONE15,2", "iPhone",
                                          "Mac14,2",    "MACBOOK",
                                          "iMac21,1",   "imac",
                                          "Watch6,1",   "watch",
                                          "AppleTV6,2", "appletv",
                                          "",           std::string(1, '\0'),
                                          "\0iPad"s,    "RealityDevice14,1",
                                          "iPa",        "\xC3\xA9iPad",
                                          " iPad"};

// Deterministic pseudo-random source, so a failing input recurs on every run with the same seed.
class Strings {
 public:
  explicit Strings(uint64_t seed) : state_(seed) {}

  uint64_t next(uint64_t bound) {
    // A 64-bit linear congruential step; unsigned overflow wraps modulo 2^64.
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    // Uses the high bits, whose period is longer than the low bits' in such a generator. bound
    // must be nonzero.
    return (state_ >> 33) % bound;
  }

  // Returns NULL about once in nullOneIn calls, so 3 gives roughly a third NULL. Each call draws
  // once or twice, so reordering calls changes every later input.
  std::optional<std::string> pick(const std::vector<std::string>& values, uint64_t nullOneIn) {
    if (next(nullOneIn) == 0) return std::nullopt;
    return values[next(values.size())];
  }

  std::optional<std::string> url() {
    // About one URL in 20 is NULL. Otherwise it joins zero to four pieces, so empty text occurs
    // too.
    if (next(20) == 0) return std::nullopt;
    std::string text;
    for (uint64_t n = next(5); n > 0; --n) text += kPieces[next(kPieces.size())];
    return text;
  }

 private:
  uint64_t state_;
};

// The view points into `text` and is valid only while `text` lives, so it is used inline in the
// call that needs it.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

class LogRowRulesTest : public ::testing::Test {
 protected:
  // The one text column of `sql` evaluated for `values` (NULL where absent).
  std::optional<std::string> evaluate(const std::string& sql,
                                      const std::vector<std::optional<std::string>>& values) {
    // Parameters left unbound are NULL in SQLite, which is how absent values reach the SQL.
    SQLite::Statement query(db_, sql);
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i]) query.bind(static_cast<int>(i + 1), *values[i]);
    }
    // The SELECT over a one-row subquery always yields exactly one row.
    query.executeStep();
    const auto column = query.getColumn(0);
    if (column.isNull()) return std::nullopt;
    // The value is read as bytes with its length, so embedded NULs and invalid UTF-8 come back
    // whole.
    return std::string(static_cast<const char*>(column.getBlob()),
                       static_cast<size_t>(column.getBytes()));
  }

  // A fresh in-memory database for each test; it only evaluates expressions and holds no tables.
  SQLite::Database db_{":memory:"};
};

TEST_F(LogRowRulesTest, ContentCategoryIsWhatTheSqlCaseGives) {
  // The fixed seed reproduces the same 4000 inputs on every run.
  Strings strings(14);
  for (int i = 0; i < 4000; ++i) {
    const auto url = strings.url();
    // Each field comes out NULL about one time in three.
    const auto ns = strings.pick({"icloud", "iCloud", "icloud\0x"s, ""}, 3);
    const auto client = strings.pick(kClientTypes, 3);
    const auto agent = strings.pick(kUserAgents, 3);
    const auto expected = evaluate(kContentCategorySql, {url, ns, client, agent});
    const auto category = log_row_rules::contentCategory(
        ContentFields{view(url), view(ns), view(client), view(agent)});
    // A NULL from the SQL is compared as "?". ASSERT stops at the first mismatch rather than
    // reporting thousands.
    ASSERT_EQ(std::string(log_row_rules::categoryName(category)), expected.value_or("?"))
        << "url " << ::testing::PrintToString(url) << " namespace " << ::testing::PrintToString(ns)
        << " client " << ::testing::PrintToString(client) << " agent "
        << ::testing::PrintToString(agent);
  }
}

TEST_F(LogRowRulesTest, DeviceFamilyIsWhatTheSqlCaseGives) {
  for (const auto& model : kModels) {
    EXPECT_EQ(std::string(log_row_rules::deviceFamily(model)), evaluate(kDeviceFamilySql, {model}))
        << ::testing::PrintToString(model);
  }
  // A missing model is passed as NULL to both sides.
  EXPECT_EQ(std::string(log_row_rules::deviceFamily(std::nullopt)),
            evaluate(kDeviceFamilySql, {std::nullopt}));
}

TEST_F(LogRowRulesTest, PatchTextsAreWhatSubstrAndInstrGive) {
  // Uses a different seed from the category test, so these URLs differ from the ones used there.
  Strings strings(106);
  for (int i = 0; i < 4000; ++i) {
    const auto url = strings.url();
    // A NULL URL skips afterPatches, so the SQL must also give NULL.
    const auto patchId = url ? log_row_rules::afterPatches(*url, 9) : std::nullopt;
    ASSERT_EQ(patchId ? std::optional<std::string>(*patchId) : std::nullopt,
              evaluate(kPatchIdSql, {url}))
        << ::testing::PrintToString(url);
    // patchNumber takes the optional view directly, NULL included.
    ASSERT_EQ(log_row_rules::patchNumber(view(url)), evaluate(kPatchNumberSql, {url}))
        << ::testing::PrintToString(url);
  }
}

}  // namespace
}  // namespace tarnwell
