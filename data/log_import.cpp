/*
 * Reads a log export, parses each raw entry and stores finished transfers in batches.
 * request_received entries are held in memory by request id, and their client details fill the
 * empty fields of later transfer entries with the same id. Only finished transfers are written.
 * The session's date range covers every parsed entry with a time, stored or not. importLogFile
 * picks the line-delimited or JSON-array reader by what detectNdjson finds in the file.
 */
#include "data/log_import.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <system_error>

#include "data/import_result.h"
#include "data/log_export_reader.h"
#include "data/log_parser.h"
#include "platform/byte_count_format.h"
#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "DataImporter";
// 100 × 1024³ bytes, the largest transfer that is stored.
constexpr int64_t kMaxTransferBytes = int64_t{100} * 1073741824;

template <class T>
void fillEmpty(std::optional<T>& field, const std::optional<T>& stored) {
  // A value the entry already carries wins over the stored request's value.
  if (!field && stored) field = stored;
}

uint64_t fileSize(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

}  // namespace

BatchResult insertLogBatch(ConnectionPool& pool, const std::vector<LogEntry>& batch) {
  try {
    return pool.write([&](SQLite::Database& db) {
      BatchResult result;
      SQLite::Statement insert(db, LogEntry::insertSql(LogEntry::Conflict::Ignore));
      for (const LogEntry& entry : batch) {
        try {
          entry.bind(insert);
          if (insert.exec() < 1) {
            ++result.skipped;
          } else {
            ++result.inserted;
          }
        } catch (const SQLite::Exception&) {
          ++result.skipped;
        }
        insert.tryReset();
      }
      return result;
    });
  } catch (const std::exception& error) {
    Log::error(kCategory, strformat("Batch write failed (%ld entries): %s",
                                    static_cast<long>(batch.size()), error.what()));
    return BatchResult{0, static_cast<int64_t>(batch.size())};
  }
}

LogImportSession::LogImportSession(ConnectionPool& pool, size_t batchSize)
    : pool_(pool), batchSize_(batchSize) {
  batch_.reserve(batchSize_);
}

void LogImportSession::add(LogEntry&& entry) {
  // A timestamp of 0 is left out of the range.
  if (entry.timestamp != 0) {
    if (!result_.dateRangeStart || entry.timestamp < *result_.dateRangeStart) {
      result_.dateRangeStart = entry.timestamp;
    }
    if (!result_.dateRangeEnd || entry.timestamp >= *result_.dateRangeEnd) {
      result_.dateRangeEnd = entry.timestamp;
    }
  }
  if (entry.eventType == "request_received" && entry.requestId) {
    // A later received event with the same id replaces the earlier details. The fields are moved,
    // which is safe because the entry returns without being stored.
    requests_[*entry.requestId] =
        RequestMetadata{std::move(entry.deviceModel), std::move(entry.clientIp), entry.clientPort,
                        std::move(entry.userAgent),   std::move(entry.clientType),
                        std::move(entry.osVersion),   std::move(entry.url)};
    return;
  }
  if (!isFinishedTransfer(entry)) return;
  complete(entry);
  batch_.push_back(std::move(entry));
  if (batch_.size() >= batchSize_) flush();
}

bool LogImportSession::isFinishedTransfer(const LogEntry& entry) {
  // A transfer must carry a request id and between 1 byte and 100 GiB.
  if (!entry.requestId || !entry.bytesTransferred || *entry.bytesTransferred < 1 ||
      *entry.bytesTransferred > kMaxTransferBytes) {
    return false;
  }
  // Cache hits need no response code; other entries need 200, 206 or 304.
  if (entry.eventType == "cache_hit") return true;
  return entry.responseCode &&
         (*entry.responseCode == 200 || *entry.responseCode == 206 || *entry.responseCode == 304);
}

void LogImportSession::complete(LogEntry& entry) const {
  // A transfer whose request was never seen is stored with only its own fields.
  const auto found = requests_.find(*entry.requestId);
  if (found == requests_.end()) return;
  const RequestMetadata& stored = found->second;
  fillEmpty(entry.deviceModel, stored.deviceModel);
  fillEmpty(entry.clientIp, stored.clientIp);
  fillEmpty(entry.clientPort, stored.clientPort);
  fillEmpty(entry.userAgent, stored.userAgent);
  fillEmpty(entry.clientType, stored.clientType);
  fillEmpty(entry.osVersion, stored.osVersion);
  fillEmpty(entry.url, stored.url);
}

void LogImportSession::flush() {
  // A failed batch comes back counted as skipped, so the import goes on with the next batch.
  const BatchResult written = insertLogBatch(pool_, batch_);
  result_.added += written.inserted;
  result_.skipped += written.skipped;
  batch_.clear();
}

LogImportResult LogImportSession::finish(int64_t processed) {
  // Writes the last partial batch.
  if (!batch_.empty()) flush();
  result_.processed = processed;
  return result_;
}

LogImportResult importLogFile(const std::filesystem::path& path, ConnectionPool& pool,
                              size_t batchSize) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) throw ImportError::fileNotFound(path.string());
  Log::info(kCategory, strformat("Reading log file: %s (%s)", path.c_str(),
                                 formatFileSize(fileSize(path)).c_str()));
  LogImportSession session(pool, batchSize);
  const auto sink = [&session](RawLogEntry&& raw) { session.add(LogParser::parse(raw)); };
  const bool ndjson = detectNdjson(path);
  const int64_t processed = ndjson ? readNdjson(path, sink) : readJsonArray(path, sink);
  Log::info(kCategory, strformat("Parsed %ld raw log entries (%s)", static_cast<long>(processed),
                                 ndjson ? "ndjson" : "json"));
  return session.finish(processed);
}

}  // namespace tarnwell
