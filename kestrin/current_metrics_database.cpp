#include "kestrin/current_metrics_database.h"

#include <sys/stat.h>

#include "data/store/database_manager.h"

namespace tarnwell {

CurrentMetricsDatabase::CurrentMetricsDatabase(std::filesystem::path path)
    : path_(std::move(path)) {}

std::optional<CurrentMetricsDatabase::FileIdentity> CurrentMetricsDatabase::identityNow() const {
  struct stat status {};
  if (::stat(path_.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

ConnectionPool& CurrentMetricsDatabase::pool() {
  const auto now = identityNow();
  if (pool_ && now && now == opened_) return *pool_;
  // The old file is let go even when the new one fails to open.
  pool_.reset();
  pool_ = DatabaseManager::openPool(path_, DatabaseManager::migrateMetricsDatabase);
  // Taken before opening: a file swapped in between is caught at the next call.
  opened_ = now;
  return *pool_;
}

}  // namespace tarnwell
