#include "data/queries/log_window_fold.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "data/queries/log_row_rules.h"

namespace tarnwell {
namespace {

using log_row_rules::ContentCategory;

// The columns of the scan's SELECT, in its order.
namespace column {
enum Index { url, assetNamespace, clientType, userAgent, bytes, cacheStatus, model };
}  // namespace column

constexpr std::array kCategories{ContentCategory::apps, ContentCategory::osUpdates,
                                 ContentCategory::iCloudData, ContentCategory::other};

bool addBytes(int64_t& into, int64_t bytes) { return !__builtin_add_overflow(into, bytes, &into); }

// For sums of groups that each fitted: beyond 64 bits fails as SQLite's SUM does.
void sumBytes(int64_t& into, int64_t bytes) {
  if (!addBytes(into, bytes)) throw SQLite::Exception("integer overflow", SQLITE_ERROR);
}

// A text column: nothing for NULL; false for a BLOB, which the SQL rules would read otherwise.
bool readText(sqlite3_stmt* row, int column, std::optional<std::string_view>& text) {
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL:
      text.reset();
      return true;
    case SQLITE_BLOB:
      return false;
    default: {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
      text = std::string_view(bytes, static_cast<size_t>(sqlite3_column_bytes(row, column)));
      return true;
    }
  }
}

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// Largest first, ties by their text; at most `limit`.
std::vector<KeyBytes> largestFirst(std::vector<KeyBytes> rows, size_t limit) {
  std::sort(rows.begin(), rows.end(), [](const KeyBytes& a, const KeyBytes& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.key < b.key;
  });
  if (rows.size() > limit) rows.resize(limit);
  return rows;
}

}  // namespace

std::optional<LogWindowFold> LogWindowFold::scan(SQLite::Database& db, const DateFilter& filter) {
  const std::string sql =
      "SELECT url, asset_namespace, client_type, user_agent, bytes_transferred, cache_status, "
      "device_model FROM log_entries " +
      filter.whereClause;
  sqlite3_stmt* raw = nullptr;
  const int prepared = sqlite3_prepare_v2(db.getHandle(), sql.c_str(), -1, &raw, nullptr);
  const std::unique_ptr<sqlite3_stmt, StatementDeleter> statement(raw);
  if (prepared != SQLITE_OK) throw SQLite::Exception(db.getHandle(), prepared);
  for (size_t i = 0; i < filter.arguments.size(); ++i) {
    sqlite3_bind_double(raw, static_cast<int>(i + 1), filter.arguments[i]);
  }
  LogWindowFold fold;
  for (;;) {
    const int step = sqlite3_step(raw);
    if (step == SQLITE_DONE) return fold;
    if (step != SQLITE_ROW) throw SQLite::Exception(db.getHandle(), step);
    if (!fold.addRow(raw)) return std::nullopt;
  }
}

bool LogWindowFold::addRow(sqlite3_stmt* row) {
  const int bytesType = sqlite3_column_type(row, column::bytes);
  if (bytesType != SQLITE_NULL && bytesType != SQLITE_INTEGER) return false;
  // NULL counts as a request without bytes.
  const int64_t bytes = bytesType == SQLITE_INTEGER ? sqlite3_column_int64(row, column::bytes) : 0;
  const bool positive = bytes > 0;
  std::optional<std::string_view> url;
  std::optional<std::string_view> model;
  if (!readText(row, column::url, url) || !readText(row, column::model, model)) return false;

  if (model && !model->empty()) {
    auto found = models_.find(*model);
    if (found == models_.end()) {
      found = models_.emplace(std::string(*model), ModelStats{log_row_rules::deviceFamily(model)})
                  .first;
    }
    ModelStats& stats = found->second;
    ++stats.requests;
    if (!addBytes(stats.bytes, bytes)) return false;
    if (positive && !addBytes(stats.positiveBytes, bytes)) return false;
  } else {
    const auto patchId = url ? log_row_rules::afterPatches(*url, 9) : std::nullopt;
    auto found = unknown_.find(patchId);
    if (found == unknown_.end()) {
      found = unknown_
                  .emplace(patchId ? std::optional<std::string>(*patchId) : std::nullopt,
                           UnknownStats{})
                  .first;
    }
    UnknownStats& stats = found->second;
    ++stats.requests;
    if (!addBytes(stats.bytes, bytes)) return false;
    stats.hasEmptyModel = stats.hasEmptyModel || model.has_value();
  }
  if (!positive) return true;

  log_row_rules::ContentFields fields{url, {}, {}, {}};
  std::optional<std::string_view> cacheStatus;
  if (!readText(row, column::assetNamespace, fields.assetNamespace) ||
      !readText(row, column::clientType, fields.clientType) ||
      !readText(row, column::userAgent, fields.userAgent) ||
      !readText(row, column::cacheStatus, cacheStatus)) {
    return false;
  }
  const ContentCategory category = log_row_rules::contentCategory(fields);
  ContentGroup& group = content_[static_cast<size_t>(category)];
  ++group.requests;
  if (!addBytes(group.bytes, bytes) || !addBytes(contentBytes_, bytes)) return false;
  if (cacheStatus == "hit" && !addBytes(group.hitBytes, bytes)) return false;
  if (category == ContentCategory::osUpdates) {
    const std::string patch = log_row_rules::patchNumber(url);
    auto found = osUpdatePatches_.find(patch);
    if (found == osUpdatePatches_.end()) found = osUpdatePatches_.emplace(patch, 0).first;
    if (!addBytes(found->second, bytes) || !addBytes(osUpdateBytes_, bytes)) return false;
  }
  return true;
}

void LogWindowFold::merge(const LogWindowFold& other) {
  for (size_t i = 0; i < content_.size(); ++i) {
    content_[i].requests += other.content_[i].requests;
    sumBytes(content_[i].bytes, other.content_[i].bytes);
    sumBytes(content_[i].hitBytes, other.content_[i].hitBytes);
  }
  sumBytes(contentBytes_, other.contentBytes_);
  for (const auto& [patch, bytes] : other.osUpdatePatches_)
    sumBytes(osUpdatePatches_[patch], bytes);
  sumBytes(osUpdateBytes_, other.osUpdateBytes_);
  for (const auto& [model, stats] : other.models_) {
    auto& mine = models_.try_emplace(model, ModelStats{stats.family}).first->second;
    mine.requests += stats.requests;
    sumBytes(mine.bytes, stats.bytes);
    sumBytes(mine.positiveBytes, stats.positiveBytes);
  }
  for (const auto& [patchId, stats] : other.unknown_) {
    auto& mine = unknown_[patchId];
    mine.requests += stats.requests;
    sumBytes(mine.bytes, stats.bytes);
    mine.hasEmptyModel = mine.hasEmptyModel || stats.hasEmptyModel;
  }
}

std::vector<ContentGroup> LogWindowFold::contentGroups() const {
  std::vector<ContentGroup> groups;
  for (const ContentCategory category : kCategories) {
    ContentGroup group = content_[static_cast<size_t>(category)];
    if (group.requests == 0) continue;
    group.category = log_row_rules::categoryName(category);
    groups.push_back(std::move(group));
  }
  std::sort(groups.begin(), groups.end(), [](const ContentGroup& a, const ContentGroup& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.category < b.category;
  });
  return groups;
}

std::vector<DeviceGroup> LogWindowFold::deviceGroups() const {
  std::map<std::string_view, DeviceGroup> families;
  for (const auto& [model, stats] : models_) {
    DeviceGroup& group = families[stats.family];
    group.family = stats.family;
    group.requests += stats.requests;
    sumBytes(group.bytes, stats.bytes);
    ++group.models;
  }
  std::vector<DeviceGroup> groups;
  groups.reserve(families.size() + unknown_.size());
  for (auto& [family, group] : families) groups.push_back(std::move(group));
  for (const auto& [patchId, stats] : unknown_) {
    groups.push_back(
        DeviceGroup{"Unknown", patchId, stats.requests, stats.bytes, stats.hasEmptyModel ? 1 : 0});
  }
  return groups;
}

std::vector<KeyBytes> LogWindowFold::osUpdatePatches(size_t limit) const {
  std::vector<KeyBytes> rows;
  std::optional<KeyBytes> other;
  for (const auto& [patch, bytes] : osUpdatePatches_) {
    if (patch == "OTHER") {
      other = KeyBytes{patch, bytes};
    } else {
      rows.push_back(KeyBytes{patch, bytes});
    }
  }
  rows = largestFirst(std::move(rows), limit);
  if (other && rows.size() < limit) rows.push_back(*other);
  return rows;
}

std::vector<KeyBytes> LogWindowFold::familyModels(std::string_view family, size_t limit) const {
  std::vector<KeyBytes> rows;
  for (const auto& [model, stats] : models_) {
    if (stats.family == family && stats.positiveBytes > 0) {
      rows.push_back(KeyBytes{model, stats.positiveBytes});
    }
  }
  return largestFirst(std::move(rows), limit);
}

}  // namespace tarnwell
