#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/connection_pool.h"
#include "data/database_manager.h"
#include "data/reference_time.h"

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

  struct DateRange {
    std::optional<Instant> earliest;
    std::optional<Instant> latest;
    bool operator==(const DateRange&) const = default;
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

 private:
  ConnectionPool* db_;
  const OtaLookup* patches_;
};

}  // namespace tarnwell
