/*
 * Writes batches of log entries to the database on one background thread. submit queues a batch,
 * starting the thread on first use and blocking while kMaxQueued batches wait; it returns an
 * emptied vector from earlier batches for reuse, or an empty one. run takes batches in order and
 * writes each with insertLogBatch outside the lock, then adds to the totals and returns the
 * cleared vector to spare_. finish waits until the queue is empty and no write is running, then
 * closes and joins the thread; the destructor calls it.
 */
#include "data/log_batch_writer.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {

// Each batch is one pool write. An entry SQLite refuses counts as skipped, and if the whole write
// fails it is logged and every entry of the batch counts as skipped.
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
    Log::error("DataImporter", strformat("Batch write failed (%ld entries): %s",
                                         static_cast<long>(batch.size()), error.what()));
    return BatchResult{0, static_cast<int64_t>(batch.size())};
  }
}

LogBatchWriter::~LogBatchWriter() { finish(); }

std::vector<LogEntry> LogBatchWriter::submit(std::vector<LogEntry>&& batch) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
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

BatchResult LogBatchWriter::finish() {
  {
    std::unique_lock lock(mutex_);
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
    // Reached when closing_ is set with nothing queued, which ends the thread.
    if (queued_.empty()) return;
    std::vector<LogEntry> batch = std::move(queued_.front());
    queued_.pop_front();
    writing_ = true;
    lock.unlock();
    const BatchResult written = insertLogBatch(pool_, batch);
    // clear empties the vector but keeps its capacity for the next submit.
    batch.clear();
    lock.lock();
    writing_ = false;
    total_.inserted += written.inserted;
    total_.skipped += written.skipped;
    spare_.push_back(std::move(batch));
    changed_.notify_all();
  }
}

}  // namespace tarnwell
