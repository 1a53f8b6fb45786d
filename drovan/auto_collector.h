#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "data/store/connection_pool.h"
#include "drovan/file_args.h"
#include "platform/folder_tree.h"

namespace tarnwell {

// The collection stopped after writing its own error lines; the run ends with status 1.
class CollectionStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one automatic collection produced: the log export, the metrics snapshot and the
// per-run folder that holds both, with the claim that keeps other runs from removing it.
struct CollectedFiles {
  ImportFiles files;
  std::filesystem::path tmpDir;
  std::optional<FolderLock> tmpDirClaim;
};

// How long each tool may run before it is killed and the collection fails. The first export of
// 90 days can take many minutes on a busy cache; a snapshot copies one database file.
struct ToolTimeLimits {
  std::chrono::milliseconds logExport = std::chrono::hours(1);
  std::chrono::milliseconds snapshot = std::chrono::minutes(10);
  std::chrono::milliseconds journalMode = std::chrono::minutes(1);
};

// Copies the caching service's log messages and metrics database into a per-run folder with
// the system's `log` and `sqlite3` tools, whose paths resolve under TARNWELL_SYSTEM_ROOT. The
// folder lives in the user's private temporary folder (they hold client addresses and URLs);
// it and both files are made new, never taken over from whoever made them first.
class AutoCollector {
 public:
  AutoCollector(ConnectionPool& logsPool, std::ostream& out, std::ostream& err,
                ToolTimeLimits limits = {});

  // Throws CollectionStopped (service database missing, import history unreadable) or any
  // other std::exception whose what() describes why the folder or a tool failed (including a
  // tool killed at its time limit or by a signal).
  CollectedFiles autoCollect();

 private:
  void exportLog(const std::filesystem::path& logPath, std::optional<double> lastEnd);
  void snapshotMetrics(const std::filesystem::path& snapshotPath);

  ConnectionPool& logsPool_;
  std::ostream& out_;
  std::ostream& err_;
  ToolTimeLimits limits_;
};

// Newest `date_range_end` of a log import that added rows; nothing on the first run. Throws the
// database error.
[[nodiscard]] std::optional<double> lastImportEndTimestamp(ConnectionPool& logsPool);

// Start of an incremental export, "yyyy-MM-dd HH:mm:ss" in UTC, five minutes before
// `referenceSeconds` (seconds since 2001-01-01 UTC).
[[nodiscard]] std::string formatLogStartDate(double referenceSeconds);

}  // namespace tarnwell
