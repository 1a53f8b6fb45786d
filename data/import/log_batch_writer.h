#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/import/log_entry.h"
#include "data/store/connection_pool.h"

namespace tarnwell {

struct BatchResult {
  int64_t inserted = 0;
  int64_t skipped = 0;
  // Set when the transaction failed as a whole ("Batch write failed (N entries): " and SQLite's
  // own text); nothing of the batch is stored then and the counts stay 0.
  std::optional<std::string> failure;
};

// A batch could not be stored, so its file lost rows; what() is BatchResult::failure. The
// batches committed before it stay stored: `rowsStored` of them, after `recordsRead` records of
// the file (0 where the reader's count is not known yet).
class BatchWriteError : public std::runtime_error {
 public:
  BatchWriteError(const std::string& failure, int64_t rowsStored, int64_t recordsRead = 0)
      : std::runtime_error(failure), rowsStored_(rowsStored), recordsRead_(recordsRead) {}

  [[nodiscard]] int64_t rowsStored() const { return rowsStored_; }
  [[nodiscard]] int64_t recordsRead() const { return recordsRead_; }

 private:
  int64_t rowsStored_;
  int64_t recordsRead_;
};

// Writes `batch` in one write transaction with INSERT OR IGNORE. A row SQLite ignores or refuses
// for its own values counts as skipped. An error of the database itself (full, locked past the
// busy timeout, I/O) fails the whole transaction, which is logged and answered as the failure.
// Once the transaction commits, appends to `stored` the request id of every entry that was
// inserted or ignored because its id was already there.
BatchResult insertLogBatch(ConnectionPool& pool, const std::vector<LogEntry>& batch,
                           std::vector<std::string>* stored = nullptr);

// Writes batches on a thread of its own, one after another in the order submitted, while the
// caller prepares the next one. After a failed batch nothing more is written: later batches are
// dropped, as the file has to be imported again anyway.
class LogBatchWriter {
 public:
  explicit LogBatchWriter(ConnectionPool& pool) : pool_(pool) {}
  LogBatchWriter(const LogBatchWriter&) = delete;
  LogBatchWriter& operator=(const LogBatchWriter&) = delete;
  ~LogBatchWriter();

  // Queues `batch`, waiting while two are queued already. Answers an emptied earlier batch (or
  // an empty one) to fill next, so the storage is reused.
  std::vector<LogEntry> submit(std::vector<LogEntry>&& batch);

  // Answers the request ids stored by the batches committed since the last call (see
  // insertLogBatch).
  [[nodiscard]] std::vector<std::string> takeStoredIds();

  // The first failed batch's description, once the writer has seen one.
  [[nodiscard]] std::optional<std::string> failure();

  // Waits until every submitted batch is written and answers the sums (with the first failure).
  BatchResult finish();

 private:
  static constexpr size_t kMaxQueued = 2;

  void run();

  ConnectionPool& pool_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<LogEntry>> queued_;
  std::vector<std::vector<LogEntry>> spare_;
  std::vector<std::string> storedIds_;
  BatchResult total_;
  bool writing_ = false;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace tarnwell
