#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/queries/date_filter.h"

struct sqlite3_stmt;

namespace SQLite {
class Database;
}  // namespace SQLite

namespace tarnwell {

// Content-breakdown group: one category's positive-byte rows.
struct ContentGroup {
  std::string category;
  int64_t requests = 0;
  int64_t bytes = 0;
  int64_t hitBytes = 0;
};

// Device-breakdown group: a family and, for rows without a model, the patch of their URL.
struct DeviceGroup {
  std::string family;
  std::optional<std::string> patchId;
  int64_t requests = 0;
  int64_t bytes = 0;
  int64_t models = 0;  // distinct non-NULL model texts
};

// A patch number or a model identifier with its bytes.
struct KeyBytes {
  std::string key;
  int64_t bytes = 0;
};

// Every group behind the log breakdowns and details of a window, gathered in one pass over its
// rows; memory grows with the number of distinct models and patches, not of rows. Groups are
// ordered as the breakdowns' queries order them, ties by their text.
class LogWindowFold {
 public:
  // Reads the rows of `filter` (a window of log_entries) on `db`. Empty when a row holds a value
  // the fold cannot sum exactly as SQL does (a byte count that is not a whole number, a BLOB
  // text, a sum beyond 64 bits): the breakdowns' own queries answer those. Throws the database
  // error when the read fails.
  [[nodiscard]] static std::optional<LogWindowFold> scan(SQLite::Database& db,
                                                         const DateFilter& filter);

  void merge(const LogWindowFold& other);

  [[nodiscard]] std::vector<ContentGroup> contentGroups() const;
  [[nodiscard]] int64_t contentBytes() const { return contentBytes_; }
  [[nodiscard]] std::vector<DeviceGroup> deviceGroups() const;
  // Largest first, "OTHER" last, at most `limit`.
  [[nodiscard]] std::vector<KeyBytes> osUpdatePatches(size_t limit) const;
  [[nodiscard]] int64_t osUpdateBytes() const { return osUpdateBytes_; }
  // The family's models with positive bytes, largest first, at most `limit`.
  [[nodiscard]] std::vector<KeyBytes> familyModels(std::string_view family, size_t limit) const;

 private:
  struct ModelStats {
    std::string_view family;
    int64_t requests = 0;
    int64_t bytes = 0;
    int64_t positiveBytes = 0;
  };
  struct UnknownStats {
    int64_t requests = 0;
    int64_t bytes = 0;
    bool hasEmptyModel = false;
  };
  struct TextHash {
    using is_transparent = void;  // NOLINT(readability-identifier-naming): the library's name
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using ModelMap = std::unordered_map<std::string, ModelStats, TextHash, std::equal_to<>>;

  // False when the row cannot be folded exactly.
  bool addRow(sqlite3_stmt* row);

  std::array<ContentGroup, 4> content_{};
  int64_t contentBytes_ = 0;
  std::map<std::string, int64_t, std::less<>> osUpdatePatches_;
  int64_t osUpdateBytes_ = 0;
  ModelMap models_;
  std::map<std::optional<std::string>, UnknownStats, std::less<>> unknown_;
};

}  // namespace tarnwell
