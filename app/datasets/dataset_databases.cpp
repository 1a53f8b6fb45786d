#include "app/datasets/dataset_databases.h"

#include <sqlite3.h>

#include "app/datasets/snapshot_disarm.h"
#include "app/datasets/statement_stop.h"
#include "data/import/data_importer.h"
#include "data/store/database_files.h"
#include "data/store/database_manager.h"
#include "data/store/untrusted_schema.h"
#include "platform/log.h"
#include "platform/string_format.h"
#include "platform/zip_reader.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCategory = "Dataset";

// Runs `step` on an archive member, noting in `damage` why the member turned out damaged; a
// stop is no damage.
template <class Step>
auto notingDamage(std::optional<std::string>& damage, Step step) {
  try {
    return step();
  } catch (const ArchiveStopped&) {
    throw;
  } catch (const ArchiveError& failure) {
    damage = failure.what();
    throw;
  }
}

// An archive member read for the import, ending it once a stop is requested, and noting in
// `damage` why the member turned out damaged.
class StoppableSource : public ByteSource {
 public:
  StoppableSource(std::unique_ptr<ByteSource> source, std::stop_token stop,
                  std::shared_ptr<std::optional<std::string>> damage)
      : source_(std::move(source)), stop_(std::move(stop)), damage_(std::move(damage)) {}

  size_t read(char* destination, size_t capacity) override {
    if (stop_.stop_requested()) throw DatasetError("stopped");
    return notingDamage(*damage_, [&] { return source_->read(destination, capacity); });
  }

 private:
  std::unique_ptr<ByteSource> source_;
  std::stop_token stop_;
  std::shared_ptr<std::optional<std::string>> damage_;
};

// While it lives, a stop request fails the statement the pool's writer runs (a batch, a schema
// step) at its next look, so a stop never waits for the writes still queued.
class StoppableWriter {
 public:
  StoppableWriter(ConnectionPool& pool, std::stop_token stop)
      : pool_(pool), stop_(std::move(stop)) {
    pool_.writeWithoutTransaction(
        [this](SQLite::Database& db) { failStatementsOnStop(db.getHandle(), stop_); });
  }
  StoppableWriter(const StoppableWriter&) = delete;
  StoppableWriter& operator=(const StoppableWriter&) = delete;
  ~StoppableWriter() {
    pool_.writeWithoutTransaction([](SQLite::Database& db) {
      sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
    });
  }

 private:
  ConnectionPool& pool_;
  std::stop_token stop_;
};

// A dataset's databases are thrown away with their folder (at the next launch, or at once when
// quitting stops their import): closing them copies nothing back from the write-ahead log, which
// would cost the exit seconds after a large import.
void keepLogOnClose(SQLite::Database& db) {
  sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

// Connections that trust nothing of the file, refuse values past a few MiB and stop once
// `stopped` is set.
ConnectionPool::ConnectionSetup untrustedConnections(
    std::shared_ptr<const std::atomic<bool>> stopped) {
  return [stopped = std::move(stopped)](SQLite::Database& db) {
    distrustSchema(db.getHandle());
    keepLogOnClose(db);
    sqlite3_progress_handler(
        db.getHandle(), kStepsPerStopCheck,
        [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
        const_cast<std::atomic<bool>*>(stopped.get()));
  };
}

void importLogExport(const UnpackedDataset& dataset, ConnectionPool& logs,
                     const std::stop_token& stop) {
  const StoppableWriter stoppable(logs, stop);
  const ZipMember& member = *dataset.logMember;
  const fs::path name = fs::path(member.name).filename();
  Log::info(kCategory, strformat("Importing logs from %s", name.c_str()));
  auto damage = std::make_shared<std::optional<std::string>>();
  const LogExportSource source{
      name, member.declaredSize,
      [&dataset, &member, stop, damage]() -> std::unique_ptr<ByteSource> {
        return notingDamage(*damage, [&] {
          return std::make_unique<StoppableSource>(
              std::make_unique<ZipMemberStream>(dataset.archive, member, stop), stop, damage);
        });
      }};
  DataImporter importer;
  const ImportResult result = importer.importLogs(source, logs);
  if (stop.stop_requested()) throw DatasetError("stopped");
  // The importer keeps what it read before a failure; a damaged member refuses the archive.
  if (*damage) {
    Log::error(kCategory, strformat("Failed to extract zip: %s", (*damage)->c_str()));
    throw DatasetError(**damage);
  }
  Log::info(kCategory,
            strformat("Log import: %lld entries", static_cast<long long>(result.logsImported)));
}

// The logs database is built here from the export, so only its readers are distrusted; the
// metrics database may be a snapshot from outside, and its writer runs the migration on it.
enum class Origin { builtHere, fromOutside };

std::unique_ptr<ConnectionPool> openMigrated(const fs::path& file, void (*migrate)(ConnectionPool&),
                                             Origin origin,
                                             std::shared_ptr<const std::atomic<bool>> stopped,
                                             const std::stop_token& stop) {
  ConnectionPool::ConnectionSetup untrusted = untrustedConnections(std::move(stopped));
  ConnectionPool::ConnectionSetup writer =
      origin == Origin::fromOutside ? untrusted : keepLogOnClose;
  auto pool = std::make_unique<ConnectionPool>(file, ConnectionPool::Access::readWriteCreate,
                                               std::move(untrusted), std::move(writer));
  {
    const StoppableWriter stoppable(*pool, stop);
    migrate(*pool);
  }
  return pool;
}

std::unique_ptr<ConnectionPool> openSnapshot(const fs::path& snapshot,
                                             std::shared_ptr<const std::atomic<bool>> stopped,
                                             const std::stop_token& stop) {
  disarmSnapshot(snapshot, stop);
  return openMigrated(snapshot, DatabaseManager::migrateMetricsDatabase, Origin::fromOutside,
                      std::move(stopped), stop);
}

// A stop is no failure: it is not logged.
[[noreturn]] void fail(const char* logFormat, const std::exception& error,
                       const std::stop_token& stop) {
  if (stop.stop_requested()) throw DatasetError("stopped");
  Log::error(kCategory, strformat(logFormat, error.what()));
  throw DatasetError(error.what());
}

}  // namespace

DatasetDatabases buildDatasetDatabases(
    const UnpackedDataset& dataset, const std::stop_token& stop,
    const std::shared_ptr<const std::atomic<bool>>& readsStopped) {
  DatasetDatabases databases;
  try {
    databases.logs =
        openMigrated(dataset.folder / kLogsDatabaseFile, DatabaseManager::migrateLogsDatabase,
                     Origin::builtHere, readsStopped, stop);
  } catch (const std::exception& error) {
    fail("Failed to create temp logs DB: %s", error, stop);
  }
  if (dataset.logMember) importLogExport(dataset, *databases.logs, stop);
  if (stop.stop_requested()) throw DatasetError("stopped");

  const fs::path metricsFile = dataset.folder / kMetricsDatabaseFile;
  if (dataset.hasMetrics) {
    try {
      databases.metrics = openSnapshot(metricsFile, readsStopped, stop);
    } catch (const std::exception& error) {
      fail("Failed to open metrics DB: %s", error, stop);
    }
  } else {
    try {
      databases.metrics = openMigrated(metricsFile, DatabaseManager::migrateMetricsDatabase,
                                       Origin::builtHere, readsStopped, stop);
    } catch (const std::exception& error) {
      fail("Failed to create empty metrics DB: %s", error, stop);
    }
  }
  return databases;
}

}  // namespace tarnwell
