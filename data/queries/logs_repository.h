#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/queries/date_filter.h"
#include "data/queries/log_window_fold.h"
#include "data/store/connection_pool.h"
#include "data/store/database_manager.h"
#include "data/store/reference_time.h"

namespace tarnwell {

// Breakdowns over the log_entries rows of one logs database. Every operation is one blocking
// read and throws the database error (SQLite::Exception) when its query fails.
class LogsRepository {
 public:
  struct ContentBreakdown {
    std::string assetType;
    std::string displayName;
    int64_t requestCount = 0;
    int64_t totalBytes = 0;
    double percentage = 0;
    double cacheHitRate = 0;
    bool operator==(const ContentBreakdown&) const = default;
  };

  struct DeviceBreakdown {
    std::string clientType;
    std::string displayName;
    int64_t requestCount = 0;
    int64_t totalBytes = 0;
    double percentage = 0;
    int64_t uniqueModels = 0;
    bool operator==(const DeviceBreakdown&) const = default;
  };

  struct ContentDetail {
    std::string name;
    double percentage = 0;
    bool operator==(const ContentDetail&) const = default;
  };

  struct DeviceModelDetail {
    std::string name;
    double percentage = 0;
    bool operator==(const DeviceModelDetail&) const = default;
  };

  using DateRange = tarnwell::DateRange;

  // Every log figure of one dashboard load, equal to what the single operations give.
  struct WindowFigures {
    std::vector<ContentBreakdown> content;
    std::vector<DeviceBreakdown> devices;
    std::vector<ContentDetail> osUpdatePatches;  // the detail of the "OS Updates" row, if any
    std::vector<std::vector<DeviceModelDetail>> deviceDetails;  // one list per devices row
    bool operator==(const WindowFigures&) const = default;
  };

  // `patches` is the process's patch lookup (DatabaseManager::otaLookup()); it must outlive this.
  LogsRepository(ConnectionPool& db, const OtaLookup& patches) : db_(&db), patches_(&patches) {}

  [[nodiscard]] std::vector<ContentBreakdown> getContentBreakdown(
      std::optional<Instant> from = std::nullopt, std::optional<Instant> to = std::nullopt) const;
  [[nodiscard]] std::vector<DeviceBreakdown> getDeviceBreakdown(
      std::optional<Instant> from = std::nullopt, std::optional<Instant> to = std::nullopt) const;
  [[nodiscard]] std::vector<ContentDetail> getContentDetail(
      const std::string& category, std::optional<Instant> from = std::nullopt,
      std::optional<Instant> to = std::nullopt) const;
  [[nodiscard]] std::vector<DeviceModelDetail> getDeviceDetail(
      const std::string& category, int64_t familyTotalBytes,
      std::optional<Instant> from = std::nullopt, std::optional<Instant> to = std::nullopt) const;
  [[nodiscard]] DateRange getDateRange() const;
  // The breakdowns, the patch detail and every family's model detail from one pass over the
  // window's rows, read on parallel readers in time slices when both bounds are given.
  [[nodiscard]] WindowFigures getWindowFigures(std::optional<Instant> from,
                                               std::optional<Instant> to) const;

 private:
  [[nodiscard]] std::vector<DeviceBreakdown> devicesFromGroups(
      const std::vector<DeviceGroup>& groups) const;
  [[nodiscard]] std::vector<ContentDetail> namePatches(
      const std::vector<std::pair<std::string, double>>& shares) const;
  // The model condition of a family that has a model detail.
  [[nodiscard]] static std::optional<std::string_view> familyCondition(std::string_view family);
  [[nodiscard]] static std::vector<DeviceModelDetail> nameModels(
      const std::vector<KeyBytes>& models, int64_t familyTotalBytes);
  // The window's fold, or nothing when a value or a failure leaves it to the single operations.
  [[nodiscard]] std::optional<LogWindowFold> foldWindow(std::optional<Instant> from,
                                                        std::optional<Instant> to) const;
  [[nodiscard]] WindowFigures figuresFromFold(const LogWindowFold& fold) const;
  [[nodiscard]] WindowFigures figuresOneByOne(std::optional<Instant> from,
                                              std::optional<Instant> to) const;

  ConnectionPool* db_;
  const OtaLookup* patches_;
};

}  // namespace tarnwell
