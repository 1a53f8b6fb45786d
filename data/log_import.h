#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/connection_pool.h"
#include "data/log_entry.h"

namespace tarnwell {

// What one log export file added; times in seconds since 2001-01-01 UTC.
struct LogImportResult {
  int64_t added = 0;
  int64_t skipped = 0;
  int64_t processed = 0;
  std::optional<double> dateRangeStart;
  std::optional<double> dateRangeEnd;
};

struct BatchResult {
  int64_t inserted = 0;
  int64_t skipped = 0;
};

// Writes `batch` in one write transaction with INSERT OR IGNORE. A row SQLite ignores or refuses
// counts as skipped; a failed transaction stores nothing, is logged and counts all as skipped.
BatchResult insertLogBatch(ConnectionPool& pool, const std::vector<LogEntry>& batch);

// The sequential part of one file's import: time span, request details, keep test, completion
// and batches. Entries must arrive in file order.
class LogImportSession {
 public:
  LogImportSession(ConnectionPool& pool, size_t batchSize);

  void add(LogEntry&& entry);

  // Writes the last partial batch and answers the totals; `processed` is the reader's count.
  LogImportResult finish(int64_t processed);

 private:
  struct RequestMetadata {
    std::optional<std::string> deviceModel;
    std::optional<std::string> clientIp;
    std::optional<int64_t> clientPort;
    std::optional<std::string> userAgent;
    std::optional<std::string> clientType;
    std::optional<std::string> osVersion;
    std::optional<std::string> url;
  };

  static bool isFinishedTransfer(const LogEntry& entry);
  void complete(LogEntry& entry) const;
  void flush();

  ConnectionPool& pool_;
  size_t batchSize_;
  std::unordered_map<std::string, RequestMetadata> requests_;
  std::vector<LogEntry> batch_;
  LogImportResult result_;
};

// Imports one log export (line-delimited or an array) into `pool`. Throws ImportError when the
// file is missing or the array cannot be decoded, std::system_error when it cannot be read.
LogImportResult importLogFile(const std::filesystem::path& path, ConnectionPool& pool,
                              size_t batchSize);

}  // namespace tarnwell
