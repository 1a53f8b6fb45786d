#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/import/log_batch_writer.h"
#include "data/import/log_entry.h"
#include "data/import/log_export_source.h"
#include "data/import/ndjson_pipeline.h"
#include "data/store/connection_pool.h"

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
  enum class Role { requestDetails, finishedTransfer, dropped };

  LogImportSession(ConnectionPool& pool, size_t batchSize);

  [[nodiscard]] static Role roleOf(const LogEntry& entry);

  void add(LogEntry&& entry);
  // Same as add() for every entry of a run whose time span is already known and whose dropped
  // entries are left out.
  void addPrepared(std::vector<LogEntry>& entries, const TimeSpan& span);

  // How many request ids still have details on hand.
  [[nodiscard]] size_t rememberedRequests() const { return requests_.size(); }

  // Writes the last partial batch and answers the totals; `processed` is the reader's count.
  // Throws BatchWriteError when a batch failed (add() throws it as soon as one is seen, once the
  // batches under way are settled); the batches committed before it stay stored and are counted.
  LogImportResult finish(int64_t processed);

 private:
  // What a request's details share with other requests of the same client: its address, its user
  // agent and what that yields. Stored once per distinct combination, as there are few.
  struct Client {
    std::optional<std::string> deviceModel;
    std::optional<std::string> clientIp;
    std::optional<std::string> userAgent;
    std::optional<std::string> clientType;
    std::optional<std::string> osVersion;

    bool operator==(const Client&) const = default;
  };
  struct ClientHash {
    size_t operator()(const Client& client) const;
  };
  struct RequestMetadata {
    const Client* client = nullptr;
    std::optional<int64_t> clientPort;
    std::optional<std::string> url;
  };

  const Client* intern(LogEntry& entry);

  void accept(LogEntry&& entry, Role role);
  void complete(LogEntry& entry) const;
  void flush();
  [[noreturn]] static void failWith(const BatchResult& written);

  size_t batchSize_;
  // Requests whose details may still complete an entry; an id leaves once it is stored.
  std::unordered_map<std::string, RequestMetadata> requests_;
  std::unordered_set<Client, ClientHash> clients_;
  std::vector<LogEntry> batch_;
  LogBatchWriter writer_;
  TimeSpan span_;
  LogImportResult result_;
};

// Imports one log export (line-delimited or an array) into `pool`. Throws ImportError when the
// file is missing or the array cannot be decoded, std::system_error when it cannot be read,
// BatchWriteError, with the records read before it, when a batch could not be stored.
LogImportResult importLogFile(const std::filesystem::path& path, ConnectionPool& pool,
                              size_t batchSize);
// The same from any source; rethrows what reading it throws.
LogImportResult importLogExport(const LogExportSource& source, ConnectionPool& pool,
                                size_t batchSize);

}  // namespace tarnwell
