/*
 * Stores log entries a batch at a time. insertLogBatch wraps one batch in a single pool write,
 * counting inserts and skips and collecting settled request ids. LogBatchWriter runs it on a
 * worker thread that the first submit starts. submit, finish and run share one mutex and condition
 * variable over the queue, the running totals and the writing_ flag. Emptied batch vectors return
 * to callers through spare_ for reuse.
 */
#include "data/import/log_batch_writer.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <utility>

#include "data/import/row_value_error.h"
#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {

namespace {

// IGNORE also drops a row for reasons other than its request id, so look before trusting it.
bool isStored(SQLite::Statement& lookup, const std::string& requestId) {
  lookup.bind(1, requestId);
  const bool found = lookup.executeStep();
  lookup.reset();
  return found;
}

}  // namespace

BatchResult insertLogBatch(ConnectionPool& pool, const std::vector<LogEntry>& batch,
                           std::vector<std::string>* stored) {
  try {
    // Ids are gathered here and copied to `stored` only after write returns, so a transaction that
    // throws adds none.
    std::vector<std::string> settled;
    BatchResult result = pool.write([&](SQLite::Database& db) {
      BatchResult counts;
      settled.clear();
      SQLite::Statement insert(db, LogEntry::insertSql(LogEntry::Conflict::ignore));
      SQLite::Statement lookup(db, "SELECT 1 FROM log_entries WHERE request_id = ?");
      for (const LogEntry& entry : batch) {
        try {
          entry.bind(insert);
          // exec answers the changed row count, and 0 means IGNORE dropped the row. The id is
          // counted as settled only if a row with it already exists.
          if (insert.exec() < 1) {
            ++counts.skipped;
            if (entry.requestId && isStored(lookup, *entry.requestId)) {
              settled.push_back(*entry.requestId);
            }
          } else {
            ++counts.inserted;
            if (entry.requestId) settled.push_back(*entry.requestId);
          }
        } catch (const SQLite::Exception& error) {
          // Errors that isRowValueError accepts count as a skip of this row. Any other error is
          // rethrown and fails the whole batch through the outer catch.
          if (!isRowValueError(error)) throw;
          ++counts.skipped;
        }
        insert.tryReset();
      }
      return counts;
    });
    if (stored) stored->insert(stored->end(), settled.begin(), settled.end());
    return result;
  } catch (const std::exception& error) {
    std::string failure = strformat("Batch write failed (%ld entries): %s",
                                    static_cast<long>(batch.size()), error.what());
    Log::error("DataImporter", failure);
    return BatchResult{0, 0, std::move(failure)};
  }
}

LogBatchWriter::~LogBatchWriter() { finish(); }

std::vector<LogEntry> LogBatchWriter::submit(std::vector<LogEntry>&& batch) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  // Blocks while kMaxQueued batches are already waiting, which holds the producer back.
  changed_.wait(lock, [&] { return queued_.size() < kMaxQueued; });
  queued_.push_back(std::move(batch));
  std::vector<LogEntry> next;
  if (!spare_.empty()) {
    next = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
  return next;
}

std::vector<std::string> LogBatchWriter::takeStoredIds() {
  std::lock_guard lock(mutex_);
  return std::exchange(storedIds_, {});
}

std::optional<std::string> LogBatchWriter::failure() {
  std::lock_guard lock(mutex_);
  return total_.failure;
}

BatchResult LogBatchWriter::finish() {
  {
    std::unique_lock lock(mutex_);
    // Waits for the worker to empty the queue and finish its current batch before closing_ lets
    // run return. The destructor calls this too; a second call finds the thread already joined and
    // skips the join.
    changed_.wait(lock, [&] { return queued_.empty() && !writing_; });
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  return total_;
}

void LogBatchWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || !queued_.empty(); });
    if (queued_.empty()) return;
    std::vector<LogEntry> batch = std::move(queued_.front());
    queued_.pop_front();
    writing_ = true;
    // Once a failure is recorded, later batches are still dequeued and emptied but not written, so
    // submit never blocks for good after a failed write.
    const bool failed = total_.failure.has_value();
    lock.unlock();
    std::vector<std::string> stored;
    BatchResult written;
    if (!failed) written = insertLogBatch(pool_, batch, &stored);
    batch.clear();
    lock.lock();
    storedIds_.insert(storedIds_.end(), stored.begin(), stored.end());
    writing_ = false;
    total_.inserted += written.inserted;
    total_.skipped += written.skipped;
    if (written.failure) total_.failure = std::move(written.failure);
    spare_.push_back(std::move(batch));
    changed_.notify_all();
  }
}

}  // namespace tarnwell
