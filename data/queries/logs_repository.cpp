/*
 * Builds the log dashboard's figures for a time window over log_entries: content and device
 * breakdowns, the OS-update patch detail and each family's model detail. Each single operation
 * runs one SQL query through the pool's read. It then hands its raw groups to the shared
 * post-processing in devicesFromGroups, namePatches and nameModels, which resolves patch numbers
 * through the patch lookup and model identifiers through DeviceLookup. getWindowFigures first
 * tries a LogWindowFold gathered in time slices on parallel readers. When any slice declines or
 * fails, it runs the single operations one after another, and both paths pass through the same
 * post-processing.
 */
#include "data/queries/logs_repository.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <future>
#include <map>

#include "data/queries/date_filter.h"
#include "data/queries/device_lookup.h"
#include "data/queries/log_row_sql.h"

namespace tarnwell {
namespace {

// Patches missing from the lookup and the 'OTHER' group all merge under this one name in
// namePatches, which sorts it last.
constexpr const char* kOtherOsUpdates = "Other OS Updates";
// Label for the part of a family's bytes that the listed models do not cover.
constexpr const char* kUnidentifiedModels = "Unidentified models";

// Device family of a patch lookup platform.
const std::map<std::string, std::string, std::less<>>& platformToDeviceType() {
  // Keyed by the lookup's platform text; a platform missing here leaves the group under Unknown.
  static const std::map<std::string, std::string, std::less<>> table{
      {"iOS", "iPhone"},
      {"iPadOS", "iPad"},
      {"macOS", "Mac"},
      {"tvOS", "Apple TV"},
      {"watchOS", "Apple Watch"},
      {"visionOS", "Apple Vision"},
      {"HomePod Software", "HomePod"},
  };
  return table;
}

DateFilter logsFilter(std::optional<Instant> from, std::optional<Instant> to) {
  // Every log query filters on the timestamp column; withByteFilter copes with the clause being
  // empty.
  return buildDateFilter("timestamp", from, to);
}

// The date filter followed by the positive-bytes condition.
std::string withByteFilter(const DateFilter& filter) {
  // Example: 'WHERE timestamp >= ?' becomes 'WHERE timestamp >= ? AND bytes_transferred IS NOT
  // NULL AND bytes_transferred > 0', and an empty clause gets its own WHERE; the bound values are
  // unchanged, so bindDateFilter still matches.
  constexpr const char* kPositiveBytes = "bytes_transferred IS NOT NULL AND bytes_transferred > 0";
  return filter.whereClause.empty() ? std::string("WHERE ") + kPositiveBytes
                                    : filter.whereClause + " AND " + kPositiveBytes;
}

double columnOrZero(const SQLite::Column& column) {
  // A NULL reads as 0.0 instead of going through the column's conversion.
  return column.isNull() ? 0.0 : column.getDouble();
}

int64_t int64OrZero(const SQLite::Column& column) {
  return column.isNull() ? 0 : column.getInt64();
}

// Counts characters as SQLite's text functions do: UTF-8 code points.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> result;
  for (size_t i = 0; i < text.size();) {
    // A byte whose top two bits are 10 is a UTF-8 continuation byte, so each piece runs from a
    // lead byte up to the next lead byte. A stray continuation byte at the start still opens a
    // piece, so every byte lands in exactly one piece. Example: bytes C3 A9 31 give two pieces.
    size_t next = i + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    result.push_back(text.substr(i, next - i));
    i = next;
  }
  return result;
}

// Byte totals beyond 64 bits fail the read as SQLite's own sums do, rather than wrapping.
void addOrThrow(int64_t& total, int64_t bytes) {
  // On overflow the exception carries SQLITE_ERROR and the message SQLite's SUM raises, so both
  // paths fail alike.
  if (__builtin_add_overflow(total, bytes, &total)) {
    throw SQLite::Exception("integer overflow", SQLITE_ERROR);
  }
}

bool looksLikePatchNumber(std::string_view patchId) {
  // Counted in code points as SQL length and substr count. Example: 'ABC-DEFGH' passes (nine
  // characters, dash fourth), while 'ABCDEFGH' fails.
  const auto chars = characters(patchId);
  return chars.size() == 9 && chars[3] == "-";
}

}  // namespace

std::vector<LogsRepository::ContentBreakdown> LogsRepository::getContentBreakdown(
    std::optional<Instant> from, std::optional<Instant> to) const {
  // Only rows with positive bytes count. percentage is a category's bytes over the sum of all
  // classified rows, and cache_hit_rate is its 'hit' bytes over its own bytes. NULLIF turns a zero
  // divisor into NULL, so COALESCE yields 0, and ties in total_bytes fall back to asset_type for a
  // fixed order.
  const DateFilter filter = logsFilter(from, to);
  // Materialized: the grand total then sums the small classified rows instead of reading the
  // window's log rows a second time.
  const std::string sql =
      std::string("WITH content_stats AS MATERIALIZED (SELECT ") + log_row_sql::kContentCategory +
      " as content_type, bytes_transferred, cache_status FROM log_entries " +
      withByteFilter(filter) +
      ") SELECT content_type as asset_type, COUNT(*) as request_count, "
      "COALESCE(SUM(bytes_transferred), 0) as total_bytes, "
      "COALESCE(SUM(bytes_transferred) * 100.0 / "
      "NULLIF((SELECT SUM(bytes_transferred) FROM content_stats), 0), 0) as percentage, "
      "COALESCE(SUM(CASE WHEN cache_status = 'hit' THEN bytes_transferred ELSE 0 END) * 100.0 / "
      "NULLIF(SUM(bytes_transferred), 0), 0) as cache_hit_rate "
      "FROM content_stats GROUP BY content_type ORDER BY total_bytes DESC, asset_type";
  return db_->read([&](SQLite::Database& db) {
    SQLite::Statement query(db, sql);
    bindDateFilter(query, filter);
    std::vector<ContentBreakdown> rows;
    while (query.executeStep()) {
      // The category text fills both the type and the display name.
      const std::string assetType = query.getColumn("asset_type").getString();
      rows.push_back(ContentBreakdown{
          assetType, assetType, query.getColumn("request_count").getInt64(),
          int64OrZero(query.getColumn("total_bytes")), columnOrZero(query.getColumn("percentage")),
          columnOrZero(query.getColumn("cache_hit_rate"))});
    }
    return rows;
  });
}

std::vector<LogsRepository::DeviceBreakdown> LogsRepository::getDeviceBreakdown(
    std::optional<Instant> from, std::optional<Instant> to) const {
  const DateFilter filter = logsFilter(from, to);
  // There is no byte filter here: rows with NULL or zero bytes still count as requests, and
  // COUNT(DISTINCT) skips NULL models. Grouping also by patch_id keeps modelless update traffic
  // apart, so devicesFromGroups can move it to its platform's family.
  const std::string sql =
      std::string("WITH device_stats AS (SELECT ") + log_row_sql::kDeviceFamily +
      " as client_category, " + log_row_sql::kModellessPatchId +
      " as patch_id, device_model, bytes_transferred FROM log_entries " + filter.whereClause +
      ") SELECT client_category, patch_id, COUNT(*) as request_count, "
      "COALESCE(SUM(bytes_transferred), 0) as total_bytes, "
      "COUNT(DISTINCT device_model) as unique_models "
      "FROM device_stats GROUP BY client_category, patch_id ORDER BY total_bytes DESC";
  const auto groups = db_->read([&](SQLite::Database& db) {
    SQLite::Statement query(db, sql);
    bindDateFilter(query, filter);
    std::vector<DeviceGroup> rows;
    while (query.executeStep()) {
      const auto patchId = query.getColumn("patch_id");
      rows.push_back(DeviceGroup{
          query.getColumn("client_category").getString(),
          patchId.isNull() ? std::nullopt : std::optional<std::string>(patchId.getString()),
          query.getColumn("request_count").getInt64(), int64OrZero(query.getColumn("total_bytes")),
          query.getColumn("unique_models").getInt64()});
    }
    return rows;
  });
  // The SQL order is only an input order; devicesFromGroups merges the groups and sorts again.
  return devicesFromGroups(groups);
}

std::vector<LogsRepository::DeviceBreakdown> LogsRepository::devicesFromGroups(
    const std::vector<DeviceGroup>& groups) const {
  int64_t grandTotal = 0;
  // The grand total covers every group, Unknown ones included, before any remapping.
  for (const auto& group : groups) addOrThrow(grandTotal, group.bytes);
  // A window whose byte total is below 1 returns no rows at all, even when it has requests.
  if (grandTotal < 1) return {};

  std::vector<DeviceBreakdown> families;
  for (const auto& group : groups) {
    std::string family = group.family;
    // Update traffic of clients that sent no model counts under the patch's platform.
    if (family == "Unknown" && group.patchId && looksLikePatchNumber(*group.patchId)) {
      // A lookup miss, or a platform absent from the table, keeps the group under Unknown.
      const auto patch = patches_->find(*group.patchId);
      if (patch != patches_->end()) {
        const auto type = platformToDeviceType().find(patch->second.platform);
        if (type != platformToDeviceType().end()) family = type->second;
      }
    }
    // Several groups can end on one family name, such as different patch groups or a remapped
    // Unknown group joining an existing family, so rows are merged by name.
    auto merged = std::find_if(families.begin(), families.end(), [&](const DeviceBreakdown& row) {
      return row.clientType == family;
    });
    if (merged == families.end()) {
      // The display name equals the family name, and the counters start from the struct's zero
      // defaults.
      families.push_back(DeviceBreakdown{family, family});
      merged = std::prev(families.end());
    }
    merged->requestCount += group.requests;
    addOrThrow(merged->totalBytes, group.bytes);
    merged->uniqueModels += group.models;
  }
  for (auto& row : families) {
    // Example: family totals 750 and 250 with a grand total of 1000 give 75.0 and 25.0.
    row.percentage = static_cast<double>(row.totalBytes) * 100.0 / static_cast<double>(grandTotal);
  }
  // Equal totals in the order of their names, whatever order the groups came in.
  std::sort(families.begin(), families.end(), [](const auto& a, const auto& b) {
    return a.totalBytes != b.totalBytes ? a.totalBytes > b.totalBytes : a.clientType < b.clientType;
  });
  return families;
}

std::vector<LogsRepository::ContentDetail> LogsRepository::getContentDetail(
    const std::string& /*category*/, std::optional<Instant> from, std::optional<Instant> to) const {
  // Always the OS-update patches: the only category that has details. The category total sums
  // the rows themselves, not the patch totals: with fractional byte counts the two orders of
  // addition differ in the last digits.
  const DateFilter filter = logsFilter(from, to);
  // patches keeps the positive-byte OS-update rows, cleaned maps each raw patch to its number, and
  // category_total sums the rows themselves. 'OTHER' sorts after every real patch whatever its
  // bytes, ties fall back to the patch number, and only 20 groups return, so the shares can sum to
  // less than 100.
  const std::string sql =
      std::string("WITH patches AS (SELECT ") + log_row_sql::kPatchRaw +
      " as patch_raw, bytes_transferred FROM log_entries " + withByteFilter(filter) + " AND " +
      log_row_sql::kContentCategory + " = 'OS Updates'), cleaned AS (SELECT " +
      log_row_sql::kPatchNumber +
      " as patch_number, bytes_transferred FROM patches), "
      "category_total AS (SELECT SUM(bytes_transferred) as total FROM patches) "
      "SELECT patch_number, COALESCE(SUM(bytes_transferred), 0) as total_bytes, "
      "COALESCE(SUM(bytes_transferred) * 100.0 / "
      "NULLIF((SELECT total FROM category_total), 0), 0) as percentage "
      "FROM cleaned GROUP BY patch_number "
      "ORDER BY CASE WHEN patch_number = 'OTHER' THEN 1 ELSE 0 END, total_bytes DESC, patch_number "
      "LIMIT 20";
  const auto rows = db_->read([&](SQLite::Database& db) {
    SQLite::Statement query(db, sql);
    bindDateFilter(query, filter);
    std::vector<std::pair<std::string, double>> result;
    while (query.executeStep()) {
      result.emplace_back(query.getColumn("patch_number").getString(),
                          columnOrZero(query.getColumn("percentage")));
    }
    return result;
  });

  // Shares rather than bytes are handed on, so the fold path can supply its own in the same shape.
  return namePatches(rows);
}

std::vector<LogsRepository::ContentDetail> LogsRepository::namePatches(
    const std::vector<std::pair<std::string, double>>& shares) const {
  std::vector<ContentDetail> details;
  for (const auto& [patchNumber, percentage] : shares) {
    // Patch numbers missing from the lookup take the same Other name as the 'OTHER' group, so
    // their shares add up.
    std::string name = kOtherOsUpdates;
    if (patchNumber != "OTHER") {
      const auto patch = patches_->find(patchNumber);
      if (patch != patches_->end()) {
        name = patch->second.platform + " " + patch->second.version + " (" + patchNumber + ")";
      }
    }
    // Equal names merge by adding percentages, and the first occurrence keeps its position until
    // the sort.
    auto existing = std::find_if(details.begin(), details.end(),
                                 [&](const ContentDetail& row) { return row.name == name; });
    if (existing != details.end()) {
      existing->percentage += percentage;
    } else {
      details.push_back(ContentDetail{name, percentage});
    }
  }
  // The Other row goes last and the rest go by descending percentage; stable_sort keeps equal
  // percentages in their incoming order.
  std::stable_sort(details.begin(), details.end(), [](const auto& a, const auto& b) {
    const bool aOther = a.name == kOtherOsUpdates;
    const bool bOther = b.name == kOtherOsUpdates;
    if (aOther != bOther) return bOther;
    return !aOther && a.percentage > b.percentage;
  });
  return details;
}

std::vector<LogsRepository::DeviceModelDetail> LogsRepository::getDeviceDetail(
    const std::string& category, int64_t familyTotalBytes, std::optional<Instant> from,
    std::optional<Instant> to) const {
  const auto condition = familyCondition(category);
  // Families without a model condition, Unknown among them, get no detail and issue no query.
  if (!condition) return {};

  const DateFilter filter = logsFilter(from, to);
  // The condition text begins with AND, so it follows the WHERE clause directly. Empty and NULL
  // models are left out here; their bytes surface as the unidentified remainder in nameModels.
  const std::string sql =
      "SELECT device_model, COALESCE(SUM(bytes_transferred), 0) as total_bytes "
      "FROM log_entries " +
      withByteFilter(filter) + " " + std::string(*condition) +
      " AND device_model IS NOT NULL AND device_model != '' "
      "GROUP BY device_model ORDER BY total_bytes DESC, device_model LIMIT 20";
  const auto rows = db_->read([&](SQLite::Database& db) {
    SQLite::Statement query(db, sql);
    bindDateFilter(query, filter);
    std::vector<KeyBytes> result;
    while (query.executeStep()) {
      result.push_back(KeyBytes{query.getColumn("device_model").getString(),
                                int64OrZero(query.getColumn("total_bytes"))});
    }
    return result;
  });
  // familyTotalBytes is the breakdown row's total, which also covers modelless rows remapped to
  // the family.
  return nameModels(rows, familyTotalBytes);
}

std::optional<std::string_view> LogsRepository::familyCondition(std::string_view family) {
  // A family not listed has no model detail. The patterns are LIKE prefixes, which SQLite matches
  // without regard to ASCII case.
  static const std::map<std::string_view, std::string_view> conditions{
      {"iPad", "AND device_model LIKE 'iPad%'"},
      {"iPhone", "AND device_model LIKE 'iPhone%'"},
      {"Mac", "AND (device_model LIKE 'Mac%' OR device_model LIKE 'iMac%')"},
      {"Apple Watch", "AND device_model LIKE 'Watch%'"},
      {"Apple TV", "AND device_model LIKE 'AppleTV%'"},
  };
  const auto found = conditions.find(family);
  if (found == conditions.end()) return std::nullopt;
  return found->second;
}

std::vector<LogsRepository::DeviceModelDetail> LogsRepository::nameModels(
    const std::vector<KeyBytes>& models, int64_t familyTotalBytes) {
  // A non-positive family total gives no detail, which also avoids dividing by zero.
  if (familyTotalBytes < 1) return {};

  const auto share = [familyTotalBytes](int64_t bytes) {
    return static_cast<double>(bytes) * 100.0 / static_cast<double>(familyTotalBytes);
  };
  std::vector<DeviceModelDetail> details;
  // Decided from the bytes: summed rounded shares leave a remainder of 1e-14 % where none is.
  int64_t unidentified = familyTotalBytes;
  for (const auto& [model, bytes] : models) {
    details.push_back(
        DeviceModelDetail{DeviceLookup::marketingName(model).value_or(model), share(bytes)});
    // An overflowing subtraction clamps to 0. Example: a family total of 1000 with models of 600
    // and 300 gives 60 %, 30 % and an unidentified row of 10 %; if the models reach 1000 or more,
    // no remainder row is added.
    if (__builtin_sub_overflow(unidentified, bytes, &unidentified)) unidentified = 0;
  }
  if (unidentified > 0)
    details.push_back(DeviceModelDetail{kUnidentifiedModels, share(unidentified)});
  return details;
}

LogsRepository::DateRange LogsRepository::getDateRange() const {
  return db_->read(
      [](SQLite::Database& db) { return readDateRange(db, "log_entries", "timestamp"); });
}

namespace {

// Time slices of a window read at once; the pool has five readers.
constexpr int kSlices = 4;
// Detail lists are capped at 20 rows, matching the LIMIT 20 of the detail queries.
constexpr size_t kDetailRows = 20;

// Half-open slices whose union is exactly the window.
std::vector<DateFilter> sliceFilters(std::optional<Instant> from, std::optional<Instant> to) {
  // Without both bounds, or with an empty or reversed window, there is one filter built the usual
  // way, read in a single piece.
  if (!from || !to || *to <= *from) return {buildDateFilter("timestamp", from, to)};
  const double start = toReferenceSeconds(*from);
  const double end = toReferenceSeconds(*to);
  std::vector<DateFilter> filters;
  double lower = start;
  for (int k = 1; k <= kSlices; ++k) {
    // Each slice's upper bound is the next one's lower bound, and the last ends at exactly end, so
    // division rounding cannot open a gap. Example: 0 to 100 gives [0,25), [25,50), [50,75) and
    // [75,100).
    const double upper = k == kSlices ? end : start + (end - start) * k / kSlices;
    filters.push_back(DateFilter{"WHERE timestamp >= ? AND timestamp < ?", {lower, upper}});
    lower = upper;
  }
  return filters;
}

// part × 100 / whole as the breakdowns' SQL computes it, 0 for an empty whole.
double percentOf(int64_t part, int64_t whole) {
  // Example: 250 of 1000 gives 25.0, and a zero whole gives 0, as COALESCE over NULLIF does in the
  // SQL.
  return whole != 0 ? static_cast<double>(part) * 100.0 / static_cast<double>(whole) : 0.0;
}

}  // namespace

LogsRepository::WindowFigures LogsRepository::getWindowFigures(std::optional<Instant> from,
                                                               std::optional<Instant> to) const {
  const auto fold = foldWindow(from, to);
  // A fold that is empty means the slower path with one query per figure.
  return fold ? figuresFromFold(*fold) : figuresOneByOne(from, to);
}

std::optional<LogWindowFold> LogsRepository::foldWindow(std::optional<Instant> from,
                                                        std::optional<Instant> to) const {
  std::vector<std::future<std::optional<LogWindowFold>>> slices;
  for (const DateFilter& filter : sliceFilters(from, to)) {
    // Each slice runs on its own thread with its own pool reader. The filter is captured by value
    // because the vector from sliceFilters dies when the loop ends, while the tasks may still run.
    slices.push_back(std::async(std::launch::async, [this, filter] {
      return db_->read([&](SQLite::Database& db) { return LogWindowFold::scan(db, filter); });
    }));
  }
  std::optional<LogWindowFold> fold;
  try {
    for (auto& slice : slices) {
      // get() rethrows a slice's exception into the catch below. An early return still waits for
      // the remaining tasks, because destroying a std::async future blocks until its task ends.
      auto part = slice.get();
      if (!part) return std::nullopt;
      if (fold) {
        fold->merge(*part);
      } else {
        // The first slice becomes the base, and later slices merge into it in time order.
        fold = std::move(part);
      }
    }
  } catch (const std::exception&) {
    // The single operations meet the failure again in their order, so the error is the one
    // that reading the figures one after the other gives.
    return std::nullopt;
  }
  return fold;
}

LogsRepository::WindowFigures LogsRepository::figuresFromFold(const LogWindowFold& fold) const {
  WindowFigures figures;
  for (const ContentGroup& group : fold.contentGroups()) {
    // Shares come from exact integer totals through percentOf, reproducing the SQL's percentage
    // and hit-rate arithmetic.
    figures.content.push_back(ContentBreakdown{
        group.category, group.category, group.requests, group.bytes,
        percentOf(group.bytes, fold.contentBytes()), percentOf(group.hitBytes, group.bytes)});
    // Only the OS Updates row has a detail, and it is filled only when that category appears, as
    // in figuresOneByOne.
    if (group.category != "OS Updates") continue;
    std::vector<std::pair<std::string, double>> patchShares;
    for (const KeyBytes& patch : fold.osUpdatePatches(kDetailRows)) {
      // The divisor is the sum of the category's rows, as category_total computes it.
      patchShares.emplace_back(patch.key, percentOf(patch.bytes, fold.osUpdateBytes()));
    }
    figures.osUpdatePatches = namePatches(patchShares);
  }
  // Goes through the same remapping and sort as getDeviceBreakdown, so the details below line up
  // with devices row by row.
  figures.devices = devicesFromGroups(fold.deviceGroups());
  for (const DeviceBreakdown& row : figures.devices) {
    // Families without a model condition get an empty list, keeping deviceDetails as long as
    // devices.
    figures.deviceDetails.push_back(
        familyCondition(row.clientType)
            ? nameModels(fold.familyModels(row.clientType, kDetailRows), row.totalBytes)
            : std::vector<DeviceModelDetail>{});
  }
  return figures;
}

LogsRepository::WindowFigures LogsRepository::figuresOneByOne(std::optional<Instant> from,
                                                              std::optional<Instant> to) const {
  WindowFigures figures;
  figures.content = getContentBreakdown(from, to);
  figures.devices = getDeviceBreakdown(from, to);
  const bool hasOsUpdates =
      std::any_of(figures.content.begin(), figures.content.end(),
                  [](const ContentBreakdown& row) { return row.assetType == "OS Updates"; });
  // The patch detail is read only when the content breakdown has an OS Updates row.
  if (hasOsUpdates) figures.osUpdatePatches = getContentDetail("OS Updates", from, to);
  for (const DeviceBreakdown& row : figures.devices) {
    // One model query per family row; families without a condition return an empty list without
    // querying.
    figures.deviceDetails.push_back(getDeviceDetail(row.clientType, row.totalBytes, from, to));
  }
  return figures;
}

}  // namespace tarnwell
