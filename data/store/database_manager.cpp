#include "data/store/database_manager.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "data/store/busy_deadline.h"
#include "data/store/database_files.h"
#include "data/store/migrator.h"
#include "data/store/schema.h"
#include "platform/log.h"
#include "platform/owner_only.h"
#include "platform/string_format.h"
#include "platform/system_paths.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "Database";
std::atomic<int> stopExitStatus{1};
std::atomic<DatabaseManager::StopReport> stopReport{nullptr};

bool isDamageCode(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// SQLite's words when the error says the file is damaged; nothing for any other error.
std::optional<std::string> damageReported(const SQLite::Exception& error) {
  if (isDamageCode(error.getErrorCode()) || isDamageCode(error.getExtendedErrorCode())) {
    return std::string(error.what());
  }
  return std::nullopt;
}

// Someone else holds the file, or it could not be reached, read or written at all: nothing
// about the file's contents.
bool isEnvironmentCode(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_INTERRUPT:
      return true;
    default:
      return false;
  }
}

// The first problem SQLite's integrity check finds, or nothing when it finds none. A check that
// cannot run for another reason than damage finds nothing.
std::optional<std::string> integrityProblem(const std::filesystem::path& file) {
  try {
    SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
    // A lock is waited for within the run's deadline, like every other wait.
    BusyDeadline::applyTo(db.getHandle());
    const std::string verdict = db.execAndGet("PRAGMA integrity_check(1)").getString();
    if (verdict == "ok") return std::nullopt;
    return verdict;
  } catch (const SQLite::Exception& error) {
    return damageReported(error);
  }
}

// Why the file counts as damaged, or nothing when it does not. Only SQLite's own verdict counts:
// a lock, a full disk, an unreachable file or a step that meets what another program has just
// made says nothing about the file's contents, and deleting would lose rows that are fine.
std::optional<std::string> damageOf(const std::exception_ptr& failure,
                                    const std::filesystem::path& file) {
  try {
    std::rethrow_exception(failure);
  } catch (const MigrationError& error) {
    if (isDamageCode(error.resultCode()) || isDamageCode(error.extendedResultCode())) {
      return std::string(error.what());
    }
    if (isEnvironmentCode(error.resultCode())) return std::nullopt;
    if (auto problem = integrityProblem(file)) {
      return std::string(error.what()) + "; integrity check: " + *problem;
    }
    return std::nullopt;
  } catch (const SQLite::Exception& error) {
    return damageReported(error);
  } catch (...) {
    return std::nullopt;
  }
}

// A damaged file was deleted, or its deletion failed, and the database still could not be
// opened; `damageRemains` when the file is still found damaged or could not be deleted.
class RecoveryFailed : public std::runtime_error {
 public:
  RecoveryFailed(const std::string& cause, bool damageRemains)
      : std::runtime_error(cause), damageRemains_(damageRemains) {}
  [[nodiscard]] bool damageRemains() const { return damageRemains_; }

 private:
  bool damageRemains_;
};

// A file found damaged only at the second attempt, so nothing was deleted before it.
class DamageFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A link is refused even when it is the user's own and leads to a folder of the user's: the
// databases would follow wherever it is pointed next.
std::string unusableFolder(const std::filesystem::path& folder, std::error_code error) {
  if (error == std::errc::too_many_symbolic_link_levels) {
    return "Cannot use the data folder: " + folder.string() +
           " is a link; the data folder must be a folder of its own.";
  }
  return std::string("Cannot use the data folder: ") + OwnerOnlyError(folder, error).what() + ".";
}

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

std::unique_ptr<ConnectionPool> tryOpen(const std::filesystem::path& file,
                                        const std::function<void(ConnectionPool&)>& migrate) {
  auto pool = std::make_unique<ConnectionPool>(file, ConnectionPool::Access::readWriteCreate);
  migrate(*pool);
  return pool;
}

}  // namespace

DatabaseManager& DatabaseManager::shared() {
  static DatabaseManager* instance = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    instance =
        new DatabaseManager(applicationSupportURL(), paths::resourcesDirectory() / "ota_lookup.db");
  });
  return *instance;
}

std::filesystem::path DatabaseManager::applicationSupportURL() {
  std::filesystem::path folder;
  try {
    folder = paths::dataFolder();
  } catch (const paths::NoHomeFolder& error) {
    stop(std::string("Cannot find the data folder: ") + error.what() + ".");
  }
  if (const std::error_code error = makeOwnerOnlyFolder(folder)) {
    stop(unusableFolder(folder, error));
  }
  return folder;
}

void DatabaseManager::setStopExitStatus(int status) { stopExitStatus = status; }

void DatabaseManager::setStopReport(StopReport report) { stopReport = report; }

void DatabaseManager::migrateLogsDatabase(ConnectionPool& pool) {
  static const Migrator migrator = schema::logsMigrator();
  migrator.migrate(pool);
}

void DatabaseManager::migrateMetricsDatabase(ConnectionPool& pool) {
  static const Migrator migrator = schema::metricsMigrator();
  migrator.migrate(pool);
}

std::unique_ptr<ConnectionPool> DatabaseManager::openPool(
    const std::filesystem::path& file, const std::function<void(ConnectionPool&)>& migrate) {
  std::exception_ptr failure;
  try {
    return tryOpen(file, migrate);
  } catch (...) {
    failure = std::current_exception();
  }
  const auto damage = damageOf(failure, file);
  if (damage) {
    Log::error(kCategory,
               strformat("Database at %s is corrupt or incompatible: %s — deleting and recreating",
                         file.c_str(), damage->c_str()));
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::filesystem::path companion = file.string() + suffix;
      std::error_code error;
      if (std::filesystem::exists(companion, error)) {
        std::filesystem::remove(companion, error);
        if (error) {
          throw RecoveryFailed("cannot delete " + companion.string() + ": " + error.message(),
                               true);
        }
      }
    }
  }
  try {
    return tryOpen(file, migrate);
  } catch (...) {
    const std::exception_ptr second = std::current_exception();
    const bool damaged = damageOf(second, file).has_value();
    if (damage) throw RecoveryFailed(describe(second), damaged);
    if (damaged) throw DamageFound(describe(second));
    throw;
  }
}

DatabaseManager::DatabaseManager(const std::filesystem::path& folder,
                                 const std::optional<std::filesystem::path>& otaLookupFile) {
  // A folder an earlier build left open to others is closed before anything is read from it;
  // a link or another account's folder is not used at all.
  if (const std::error_code error = restrictFolderToOwner(folder)) {
    stop(unusableFolder(folder, error));
  }
  try {
    const auto logsFile = folder / kLogsDatabaseFile;
    logsPool_ = openPool(logsFile, migrateLogsDatabase);
    Log::info(kCategory, strformat("Logs database initialized at %s", logsFile.c_str()));
    const auto metricsFile = folder / kMetricsDatabaseFile;
    metricsPool_ = openPool(metricsFile, migrateMetricsDatabase);
    Log::info(kCategory, strformat("Metrics database initialized at %s", metricsFile.c_str()));
  } catch (...) {
    stopProcess(std::current_exception(), folder);
  }
  otaLookup_ = loadOTALookup(otaLookupFile);
}

void DatabaseManager::stopProcess(const std::exception_ptr& failure,
                                  const std::filesystem::path& folder) {
  const std::string cause = describe(failure);
  const std::string deletionAdvice =
      "Delete the databases at " + folder.string() + " and relaunch the app.";
  const std::string folderNamed = "Data folder: " + folder.string() + ".";
  try {
    std::rethrow_exception(failure);
  } catch (const RecoveryFailed& recovery) {
    stop("Failed to initialize databases after recovery attempt: " + cause + ". " +
         (recovery.damageRemains() ? deletionAdvice : folderNamed));
  } catch (const DamageFound&) {
    stop("Cannot open the databases: " + cause + ". " + deletionAdvice);
  } catch (...) {
    stop("Cannot open the databases: " + cause + ". " + folderNamed);
  }
}

void DatabaseManager::stop(const std::string& message) {
  Log::error(kCategory, message);
  std::cerr << message << std::endl;
  if (const StopReport report = stopReport.load()) report(message);
  std::fflush(nullptr);
  std::_Exit(stopExitStatus.load());
}

OtaLookup DatabaseManager::loadOTALookup(const std::optional<std::filesystem::path>& file) {
  std::error_code ignored;
  if (!file || !std::filesystem::is_regular_file(*file, ignored)) {
    Log::info(kCategory, "No bundled OTA lookup database found");
    return {};
  }
  try {
    ConnectionPool pool(*file, ConnectionPool::Access::readOnly);
    OtaLookup lookup = pool.read([](SQLite::Database& db) {
      OtaLookup rows;
      SQLite::Statement query(db, "SELECT patch_number, platform, os_version FROM patch_lookup");
      while (query.executeStep()) {
        // Rows with a missing column cannot be named; they are left out.
        if (query.getColumn(0).isNull() || query.getColumn(1).isNull() ||
            query.getColumn(2).isNull()) {
          continue;
        }
        rows.insert_or_assign(
            query.getColumn(0).getString(),
            PatchInfo{query.getColumn(1).getString(), query.getColumn(2).getString()});
      }
      return rows;
    });
    Log::info(kCategory,
              strformat("OTA lookup loaded: %ld entries", static_cast<long>(lookup.size())));
    return lookup;
  } catch (const std::exception& error) {
    Log::error(kCategory, strformat("Failed to load OTA lookup database: %s", error.what()));
    return {};
  }
}

std::optional<std::string> DatabaseManager::lookupPatchNumber(std::string_view patchNumber) const {
  const auto found = otaLookup_.find(std::string(patchNumber));
  if (found == otaLookup_.end()) return std::nullopt;
  return found->second.platform + " " + found->second.version;
}

std::optional<std::string> DatabaseManager::getConfig(std::string_view key) const {
  try {
    return logsPool_->read([&](SQLite::Database& db) -> std::optional<std::string> {
      SQLite::Statement query(db, "SELECT value FROM config WHERE key = ?");
      query.bind(1, std::string(key));
      if (!query.executeStep() || query.getColumn(0).isNull()) return std::nullopt;
      return query.getColumn(0).getString();
    });
  } catch (const std::exception& error) {
    Log::error(kCategory, strformat("getConfig('%.*s') failed: %s", static_cast<int>(key.size()),
                                    key.data(), error.what()));
    return std::nullopt;
  }
}

ConfigStore DatabaseManager::config() const {
  return ConfigStore([this](std::string_view key) { return getConfig(key); });
}

void DatabaseManager::setConfig(std::string_view key,
                                const std::optional<std::string>& value) const {
  try {
    logsPool_->write([&](SQLite::Database& db) {
      if (value) {
        SQLite::Statement upsert(db,
                                 "INSERT INTO config (key, value) VALUES (?, ?) ON CONFLICT(key) "
                                 "DO UPDATE SET value = excluded.value");
        upsert.bind(1, std::string(key));
        upsert.bind(2, *value);
        upsert.exec();
      } else {
        SQLite::Statement remove(db, "DELETE FROM config WHERE key = ?");
        remove.bind(1, std::string(key));
        remove.exec();
      }
    });
  } catch (const std::exception& error) {
    Log::error(kCategory, strformat("setConfig('%.*s') failed: %s", static_cast<int>(key.size()),
                                    key.data(), error.what()));
  }
}

void DatabaseManager::deleteAllData() const {
  logsPool_->write([](SQLite::Database& db) {
    db.exec("DELETE FROM log_entries");
    db.exec("DELETE FROM mac_models");
    db.exec("DELETE FROM mobile_devices");
    db.exec("DELETE FROM database_updates");
    db.exec("DELETE FROM config WHERE key = 'lastImportDate'");
  });
  metricsPool_->write([](SQLite::Database& db) {
    db.exec("DELETE FROM ZMETRIC");
    db.exec("DELETE FROM database_updates");
  });
  Log::info(kCategory, "All data deleted from logs and metrics databases");
}

}  // namespace tarnwell
