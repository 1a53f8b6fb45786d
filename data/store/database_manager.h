#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "data/store/config_store.h"
#include "data/store/connection_pool.h"

namespace tarnwell {

// Platform and OS version of one OS-update patch.
struct PatchInfo {
  std::string platform;
  std::string version;
};

using OtaLookup = std::unordered_map<std::string, PatchInfo>;

// Owns the data folder's two databases and the patch lookup; one per process through shared().
class DatabaseManager {
 public:
  // Opens (creating and migrating) logs.db and metrics.db in `folder` and reads the patch lookup
  // from `otaLookupFile` when given. Stops the process when `folder` is not a real folder of the
  // user's, or a database cannot be opened even after recovery. Used directly by tests; programs
  // go through shared().
  DatabaseManager(const std::filesystem::path& folder,
                  const std::optional<std::filesystem::path>& otaLookupFile);
  DatabaseManager(const DatabaseManager&) = delete;
  DatabaseManager& operator=(const DatabaseManager&) = delete;

  // The process-wide instance, created on first use; safe against concurrent first use.
  static DatabaseManager& shared();

  // The data folder, always absolute; created mode 0700 when missing, and closed to others when
  // an earlier build left it open. Stops the process, creating and changing nothing, when no home
  // folder can be found or the folder is a link, not a folder, or another account's.
  static std::filesystem::path applicationSupportURL();

  // Exit status of the orderly stop: 1, or 3 for a monitoring check that reports UNKNOWN.
  static void setStopExitStatus(int status);
  // Also given the stop message, after standard error and the log (a monitoring check prints
  // it as its one result line).
  using StopReport = void (*)(const std::string& message);
  static void setStopReport(StopReport report);

  static void migrateLogsDatabase(ConnectionPool& pool);
  static void migrateMetricsDatabase(ConnectionPool& pool);

  // Opens one database; deletes and recreates it once when SQLite finds it damaged (not a
  // database, corrupt, or a failed integrity check after a failed step), never for any other
  // error. Throws the error of the second attempt, or of a failed deletion; where a damaged file
  // was deleted or is still damaged, the error says so to stopProcess.
  static std::unique_ptr<ConnectionPool> openPool(
      const std::filesystem::path& file, const std::function<void(ConnectionPool&)>& migrate);

  [[nodiscard]] ConnectionPool& logsPool() const { return *logsPool_; }
  [[nodiscard]] ConnectionPool& metricsPool() const { return *metricsPool_; }
  [[nodiscard]] const OtaLookup& otaLookup() const { return otaLookup_; }

  // "platform version", or nothing when the patch is unknown.
  [[nodiscard]] std::optional<std::string> lookupPatchNumber(std::string_view patchNumber) const;

  // Configuration rows of logs.db; errors are logged and swallowed.
  [[nodiscard]] std::optional<std::string> getConfig(std::string_view key) const;
  void setConfig(std::string_view key, const std::optional<std::string>& value) const;
  // Typed reads of those rows; the store reads through this manager, which must outlive it.
  [[nodiscard]] ConfigStore config() const;

  // Deletes every imported row of both databases and lastImportDate; keeps the settings.
  void deleteAllData() const;

  static OtaLookup loadOTALookup(const std::optional<std::filesystem::path>& file);

 private:
  // The message says it failed after a recovery attempt only where a damaged file was deleted
  // (or its deletion failed), and advises deleting the databases only where damage remains (not
  // a database, corrupt, a failed integrity check); any other failure (a lock, a link, a
  // permission, a full disk, a schema step that failed) says its cause first and names the data
  // folder.
  [[noreturn]] static void stopProcess(const std::exception_ptr& failure,
                                       const std::filesystem::path& folder);
  // Logs `message`, writes it to standard error and to the stop report, and exits.
  [[noreturn]] static void stop(const std::string& message);

  std::unique_ptr<ConnectionPool> logsPool_;
  std::unique_ptr<ConnectionPool> metricsPool_;
  OtaLookup otaLookup_;
};

}  // namespace tarnwell
