#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/connection_pool.h"
#include "data/log_batch_writer.h"
#include "data/log_entry.h"
#include "data/ndjson_pipeline.h"

namespace tarnwell {

// What one log export file added; times in seconds since 2001-01-01 UTC.
struct LogImportResult {
  int64_t added = 0;
  int64_t skipped = 0;
  int64_t processed = 0;
  std::optional<double> dateRangeStart;
  std::optional<double> dateRangeEnd;
};

// The sequential part of one file's import: time span, request details, keep test, completion
// and batches. Entries must arrive in file order.
class LogImportSession {
 public:
  // What an entry is to the import; depends on the entry alone, so it may be decided anywhere.
  enum class Role { RequestDetails, FinishedTransfer, Dropped };

  LogImportSession(ConnectionPool& pool, size_t batchSize);

  [[nodiscard]] static Role roleOf(const LogEntry& entry);

  void add(LogEntry&& entry);
  // Same as add() for every entry of a run whose time span is already known and whose dropped
  // entries are left out.
  void addPrepared(std::vector<LogEntry>& entries, const TimeSpan& span);

  // Writes the last partial batch and answers the totals; `processed` is the reader's count.
  LogImportResult finish(int64_t processed);

 private:
  // The map lives for the whole file, so the texts that repeat across requests (user agents and
  // what they yield, client addresses) are stored once; null means empty.
  using Shared = const std::string*;
  struct RequestMetadata {
    Shared deviceModel = nullptr;
    Shared clientIp = nullptr;
    std::optional<int64_t> clientPort;
    Shared userAgent = nullptr;
    Shared clientType = nullptr;
    Shared osVersion = nullptr;
    std::optional<std::string> url;
  };

  Shared intern(std::optional<std::string>&& text);

  void accept(LogEntry&& entry, Role role);
  void complete(LogEntry& entry) const;
  void flush();

  size_t batchSize_;
  std::unordered_map<std::string, RequestMetadata> requests_;
  std::unordered_set<std::string> texts_;
  std::vector<LogEntry> batch_;
  LogBatchWriter writer_;
  TimeSpan span_;
  LogImportResult result_;
};

// Imports one log export (line-delimited or an array) into `pool`. Throws ImportError when the
// file is missing or the array cannot be decoded, std::system_error when it cannot be read.
LogImportResult importLogFile(const std::filesystem::path& path, ConnectionPool& pool,
                              size_t batchSize);

}  // namespace tarnwell
