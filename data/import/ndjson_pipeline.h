#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/import/log_entry.h"
#include "data/import/raw_log_entry.h"
#include "platform/byte_source.h"

namespace tarnwell {

// Earliest and latest non-zero time seen, in seconds since 2001-01-01 UTC.
struct TimeSpan {
  std::optional<double> start;
  std::optional<double> end;

  void include(double time);
  void merge(const TimeSpan& other);
};

// What the workers made of one block of lines.
struct ParsedBlock {
  std::vector<LogEntry> entries;
  TimeSpan span;
  int64_t records = 0;
};

// Runs on the worker threads for every decoded record of a block, in order.
using RecordHandler = std::function<void(RawLogEntry&& record, ParsedBlock& block)>;
// Runs on the calling thread for every block, in file order.
using BlockConsumer = std::function<void(ParsedBlock& block)>;

// Reads a line-delimited export, once, with worker threads: blocks of lines are filtered and
// decoded in parallel and handed to `consume` in file order, so whatever `consume` does stays
// sequential. At most a few blocks are in flight. Answers the number of records read. Rethrows what
// reading the source or `consume` throws, after stopping the workers.
int64_t parseNdjsonInOrder(std::unique_ptr<ByteSource> source, const RecordHandler& handle,
                           const BlockConsumer& consume);

}  // namespace tarnwell
