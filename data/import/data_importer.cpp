#include "data/import/data_importer.h"

#include <SQLiteCpp/Statement.h>

#include <chrono>

#include "data/import/log_import.h"
#include "data/import/metrics_import.h"
#include "data/store/database_manager.h"
#include "data/store/time_text.h"
#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "DataImporter";

std::string notes(const char* kind, int64_t added, int64_t skipped) {
  if (added < 1) {
    return strformat("%s: no new records (%lld duplicates)", kind, static_cast<long long>(skipped));
  }
  return strformat("%s: %lld new, %lld duplicates", kind, static_cast<long long>(added),
                   static_cast<long long>(skipped));
}

void bindOptionalTime(SQLite::Statement& insert, int position, const std::optional<double>& time) {
  if (time) {
    insert.bind(position, decimalSecondsText(*time));
  } else {
    insert.bind(position);
  }
}

std::string join(const std::vector<std::string>& names, const char* separator) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : separator) + name;
  return joined;
}

void keepEarliest(std::optional<double>& run, const std::optional<double>& file) {
  if (file && (!run || *file < *run)) run = file;
}

void keepLatest(std::optional<double>& run, const std::optional<double>& file) {
  if (file && (!run || *file >= *run)) run = file;
}

// The five leading values every bookkeeping row shares.
void bindCounts(SQLite::Statement& insert, const std::filesystem::path& sourceFile,
                int64_t processed, int64_t added, int64_t skipped) {
  insert.bind(1, internetDateTime(std::chrono::system_clock::now()));
  insert.bind(2, sourceFile.string());
  insert.bind(3, static_cast<int64_t>(processed));
  insert.bind(4, static_cast<int64_t>(added));
  insert.bind(5, static_cast<int64_t>(skipped));
}

void fail(ImportResult& result, std::string line) {
  Log::error(kCategory, line);
  ++result.errors;
  result.failures.push_back(std::move(line));
}

}  // namespace

ImportResult DataImporter::runImport(const std::vector<std::filesystem::path>& logFiles,
                                     const std::vector<std::filesystem::path>& metricsFiles,
                                     const MetricsImportWindow& metricsWindow) {
  std::lock_guard lock(serial_);
  return run(logFiles, metricsFiles, metricsWindow);
}

ImportResult DataImporter::importLogs(const std::filesystem::path& file, ConnectionPool& target) {
  return importLogs(LogExportSource::file(file), target);
}

ImportResult DataImporter::importLogs(const LogExportSource& source, ConnectionPool& target) {
  std::lock_guard lock(serial_);
  targetSource_ = &source;
  targetLogsPool_ = &target;
  struct Reset {
    ConnectionPool*& pool;
    ~Reset() { pool = nullptr; }
  } reset{targetLogsPool_};
  struct ResetSource {
    const LogExportSource*& source;
    ~ResetSource() { source = nullptr; }
  } resetSource{targetSource_};
  return run({source.name}, {}, MetricsImportWindow::all());
}

DatabaseManager& DataImporter::manager() const {
  return manager_ ? *manager_ : DatabaseManager::shared();
}

ConnectionPool& DataImporter::logsPool() const {
  return targetLogsPool_ ? *targetLogsPool_ : manager().logsPool();
}

ImportResult DataImporter::run(const std::vector<std::filesystem::path>& logFiles,
                               const std::vector<std::filesystem::path>& metricsFiles,
                               const MetricsImportWindow& metricsWindow) {
  const auto start = std::chrono::steady_clock::now();
  Log::info(kCategory,
            strformat("Starting import: %ld log file(s), %ld metrics file(s)",
                      static_cast<long>(logFiles.size()), static_cast<long>(metricsFiles.size())));
  ImportResult result;
  for (const auto& path : logFiles) {
    LogImportResult file;
    try {
      file = targetSource_ ? importLogExport(*targetSource_, logsPool(), kBatchSize)
                           : importLogFile(path, logsPool(), kBatchSize);
    } catch (const BatchWriteError& error) {
      // The rows of the batches before the failure stay: they are said, and counted in the
      // summary, but no bookkeeping row claims the file, so it is imported again in full.
      result.logsImported += error.rowsStored();
      result.logsProcessed += error.recordsRead();
      fail(result,
           strformat("Log import FAILED: %s — %s (%lld rows of it stored before the "
                     "failure; importing it again adds only the rest)",
                     path.c_str(), error.what(), static_cast<long long>(error.rowsStored())));
      continue;
    } catch (const std::exception& error) {
      fail(result, strformat("Log import FAILED: %s — %s", path.c_str(), error.what()));
      continue;
    }
    result.logsImported += file.added;
    result.logsProcessed += file.processed;
    result.duplicatesSkipped += file.skipped;
    keepEarliest(result.logDateRangeStart, file.dateRangeStart);
    keepLatest(result.logDateRangeEnd, file.dateRangeEnd);
    recordLogImport(path, file);
    Log::info(kCategory, strformat("Log import OK: %s — %ld added, %ld duplicates", path.c_str(),
                                   static_cast<long>(file.added), static_cast<long>(file.skipped)));
  }
  for (const auto& path : metricsFiles) {
    MetricsImportResult file;
    try {
      file = importMetricsFile(path, metricsWindow, manager().metricsPool());
    } catch (const std::exception& error) {
      fail(result, strformat("Metrics import FAILED: %s — %s", path.c_str(), error.what()));
      continue;
    }
    result.metricsImported += file.added;
    result.metricsProcessed += file.processed;
    result.duplicatesSkipped += file.skipped;
    recordMetricsImport(path, file);
    Log::info(kCategory,
              strformat("Metrics import OK: %s — %ld added, %ld duplicates", path.c_str(),
                        static_cast<long>(file.added), static_cast<long>(file.skipped)));
  }
  result.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  logImportSummary(result);
  return result;
}

void DataImporter::recordLogImport(const std::filesystem::path& sourceFile,
                                   const LogImportResult& file) {
  try {
    logsPool().write([&](SQLite::Database& db) {
      SQLite::Statement insert(db,
                               "INSERT INTO database_updates (update_timestamp, source_file, "
                               "records_processed, records_added, duplicates_skipped, "
                               "date_range_start, date_range_end, notes) VALUES (?, ?, ?, ?, ?, "
                               "?, ?, ?)");
      bindCounts(insert, sourceFile, file.processed, file.added, file.skipped);
      bindOptionalTime(insert, 6, file.dateRangeStart);
      bindOptionalTime(insert, 7, file.dateRangeEnd);
      insert.bind(8, notes("Import", file.added, file.skipped));
      insert.exec();
    });
  } catch (const std::exception& error) {
    Log::error(kCategory, strformat("Failed to record log import metadata: %s", error.what()));
  }
}

void DataImporter::recordMetricsImport(const std::filesystem::path& sourceFile,
                                       const MetricsImportResult& file) {
  try {
    manager().metricsPool().write([&](SQLite::Database& db) {
      SQLite::Statement insert(db,
                               "INSERT INTO database_updates (update_timestamp, source_file, "
                               "records_processed, records_added, duplicates_skipped, "
                               "table_name, notes) VALUES (?, ?, ?, ?, ?, ?, ?)");
      bindCounts(insert, sourceFile, file.processed, file.added, file.skipped);
      insert.bind(6, join(file.tableNames, ","));
      insert.bind(7, notes("Metrics", file.added, file.skipped));
      insert.exec();
    });
  } catch (const std::exception& error) {
    Log::error(kCategory, strformat("Failed to record metrics import metadata: %s", error.what()));
  }
}

void DataImporter::logImportSummary(const ImportResult& result) {
  Log::info(kCategory, "========== Import Summary ==========");
  Log::info(kCategory, strformat("Duration: %.2fs", result.duration));
  Log::info(kCategory,
            strformat("Logs: %ld added / %ld processed", static_cast<long>(result.logsImported),
                      static_cast<long>(result.logsProcessed)));
  Log::info(kCategory, strformat("Metrics: %ld added / %ld processed",
                                 static_cast<long>(result.metricsImported),
                                 static_cast<long>(result.metricsProcessed)));
  Log::info(kCategory,
            strformat("Duplicates skipped: %ld", static_cast<long>(result.duplicatesSkipped)));
  if (result.errors > 0) {
    Log::error(kCategory, strformat("Errors: %ld", static_cast<long>(result.errors)));
  }
  try {
    logsPool().read([](SQLite::Database& db) {
      SQLite::Statement stats(db,
                              "SELECT COUNT(*) as total_records, COUNT(DISTINCT device_model) as "
                              "unique_devices, COUNT(DISTINCT client_ip) as unique_ips, "
                              "MIN(timestamp) as earliest, MAX(timestamp) as latest FROM "
                              "log_entries");
      stats.executeStep();
      Log::info(kCategory, strformat("DB totals — logs: %ld, devices: %ld, IPs: %ld",
                                     static_cast<long>(stats.getColumn(0).getInt64()),
                                     static_cast<long>(stats.getColumn(1).getInt64()),
                                     static_cast<long>(stats.getColumn(2).getInt64())));
      if (!stats.getColumn(3).isNull() && !stats.getColumn(4).isNull()) {
        Log::info(
            kCategory,
            strformat(
                "Log date range: %s to %s",
                internetDateTime(fromReferenceSeconds(stats.getColumn(3).getDouble())).c_str(),
                internetDateTime(fromReferenceSeconds(stats.getColumn(4).getDouble())).c_str()));
      }
    });
    const int64_t runs = logsPool().read([](SQLite::Database& db) {
      SQLite::Statement count(db, "SELECT COUNT(*) FROM database_updates");
      return count.executeStep() ? count.getColumn(0).getInt64() : int64_t{0};
    });
    Log::info(kCategory, strformat("Total import runs recorded: %ld", static_cast<long>(runs)));
    if (!targetLogsPool_) {
      const int64_t metrics = manager().metricsPool().read([](SQLite::Database& db) {
        SQLite::Statement count(db, "SELECT COUNT(*) FROM ZMETRIC");
        return count.executeStep() ? count.getColumn(0).getInt64() : int64_t{0};
      });
      Log::info(kCategory, strformat("DB totals — metrics: %ld", static_cast<long>(metrics)));
    }
  } catch (const std::exception& error) {
    Log::error(kCategory, strformat("Could not query database statistics: %s", error.what()));
  }
  Log::info(kCategory, "====================================");
}

}  // namespace tarnwell
