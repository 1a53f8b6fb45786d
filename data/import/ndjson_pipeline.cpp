/*
 * Carries blocks of lines from a reader to parallel decoders and back to the calling thread in
 * file order, through a ring holding two slots per worker. Each worker claims the next sequence
 * number and reads its block under the mutex, so blocks are taken in file order, then decodes
 * without the lock. run waits on the slots one sequence after another and hands each to consume. A
 * slot is refilled only after the consumer releases it, which bounds the blocks in flight. The
 * destructor stops and joins the workers whether run returned or threw.
 */
#include "data/import/ndjson_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "data/import/json_record_decoder.h"
#include "data/import/log_export_reader.h"

namespace tarnwell {
namespace {

// hardware_concurrency may report 0; the clamp then gives one worker, and never more than four.
constexpr unsigned kMaxWorkers = 4;

// One block on its way from the file to the consumer.
struct Slot {
  LineBlock block;
  ParsedBlock parsed;
  bool ready = false;
  bool last = false;  // no block: the end of the file, or `error`
  std::exception_ptr error;
};

class Pipeline {
 public:
  Pipeline(std::unique_ptr<ByteSource> source, const RecordHandler& handle)
      : reader_(std::move(source)),
        handle_(handle),
        workerCount_(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers)),
        slots_(size_t{2} * workerCount_) {}

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  ~Pipeline() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  int64_t run(const BlockConsumer& consume) {
    for (unsigned i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { work(); });
    int64_t records = 0;
    for (uint64_t sequence = 0;; ++sequence) {
      // Example: with 4 workers there are 8 slots, so sequence 9 waits on slot 1.
      Slot& slot = slots_[sequence % slots_.size()];
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slot.ready; });
      }
      // The end or error slot comes after every earlier block has been consumed; the destructor
      // then stops the workers.
      if (slot.last) {
        if (slot.error) std::rethrow_exception(slot.error);
        return records;
      }
      consume(slot.parsed);
      records += slot.parsed.records;
      {
        std::lock_guard lock(mutex_);
        // Advancing consumed_ frees this slot for the worker whose sequence is slots_.size()
        // further on.
        slot.ready = false;
        consumed_ = sequence + 1;
      }
      changed_.notify_all();
    }
  }

 private:
  void work() {
    JsonRecordDecoder decoder;
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(
          lock, [&] { return stopped_ || endReached_ || nextToRead_ < consumed_ + slots_.size(); });
      if (stopped_ || endReached_) return;
      Slot& slot = slots_[nextToRead_++ % slots_.size()];
      // Blocks are read one at a time, in order, under the lock.
      bool filled = false;
      try {
        filled = reader_.next(slot.block);
      } catch (...) {
        slot.error = std::current_exception();
      }
      // Whether the reader hit the end or threw, the slot is marked last. Later workers see
      // endReached_ and return, and the consumer reaches this slot after all earlier ones.
      if (!filled) {
        endReached_ = true;
        slot.last = true;
        slot.ready = true;
        lock.unlock();
        changed_.notify_all();
        return;
      }
      lock.unlock();
      // A reused slot still holds its previous block's results; clearing keeps the vector's
      // capacity.
      slot.parsed.entries.clear();
      slot.parsed.span = TimeSpan();
      slot.parsed.records = decodeNdjsonBlock(
          slot.block, decoder, [&](RawLogEntry&& raw) { handle_(std::move(raw), slot.parsed); });
      lock.lock();
      slot.ready = true;
      lock.unlock();
      changed_.notify_all();
    }
  }

  NdjsonBlockReader reader_;
  const RecordHandler& handle_;
  unsigned workerCount_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t nextToRead_ = 0;
  uint64_t consumed_ = 0;
  bool endReached_ = false;
  bool stopped_ = false;
};

}  // namespace

void TimeSpan::include(double time) {
  // A time of 0 counts as unknown and is never part of the span.
  if (time == 0) return;
  if (!start || time < *start) start = time;
  if (!end || time >= *end) end = time;
}

void TimeSpan::merge(const TimeSpan& other) {
  // Both ends go through include, so zeros and an empty other are skipped.
  if (other.start) include(*other.start);
  if (other.end) include(*other.end);
}

int64_t parseNdjsonInOrder(std::unique_ptr<ByteSource> source, const RecordHandler& handle,
                           const BlockConsumer& consume) {
  Pipeline pipeline(std::move(source), handle);
  return pipeline.run(consume);
}

}  // namespace tarnwell
