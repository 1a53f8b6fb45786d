/*
 * Collects the caching service's inputs into a new private run folder. It exports the system log
 * since the last import that added records (or the last 90 days), then snapshots the service's
 * metrics database with the sqlite3 tool's backup. autoCollect checks that the service database
 * exists and reads the import history before running either tool; if either check fails, it writes
 * a message to err_ and throws CollectionStopped. Each tool runs under its own limit from
 * ToolTimeLimits. The returned CollectedFiles takes over the folder's path and claim.
 */
#include "drovan/auto_collector.h"

#include <SQLiteCpp/Statement.h>
#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

#include "data/store/reference_time.h"
#include "data/store/time_text.h"
#include "drovan/run_folder.h"
#include "platform/byte_count_format.h"
#include "platform/file_descriptor.h"
#include "platform/service_tools.h"
#include "platform/system_paths.h"

namespace tarnwell {
namespace {

// The export starts this many seconds before the recorded end, so events logged just before that
// end are exported again rather than missed.
constexpr double kOverlapSeconds = 300.0;
// A damaged history value must not overflow the calendar: keep it within years 1 to 9999.
constexpr double kEarliestUnixSeconds = -62135596800.0;
constexpr double kLatestUnixSeconds = 253402300799.0;

// The tool's status when it ended by itself; a tool killed at its limit or by a signal may have
// left a partial file that must not pass for a whole one.
int finishedStatus(const char* name, const ProcessResult& result, std::chrono::milliseconds limit) {
  // A timeout is checked before a signal, since a tool stopped at its limit is reported as
  // stopped, not as signalled.
  if (result.timedOut) {
    throw std::runtime_error(
        std::string(name) + " did not finish within " +
        std::to_string(std::chrono::ceil<std::chrono::seconds>(limit).count()) +
        " s and was stopped");
  }
  if (result.terminationSignal) {
    throw std::runtime_error(std::string(name) + " was ended by signal " +
                             std::to_string(*result.terminationSignal));
  }
  // Only a tool that ended by itself gets here. The caller decides what a nonzero status means.
  return result.exitStatus;
}

void createNewPrivateFile(const std::filesystem::path& file) {
  // O_EXCL fails if anything already exists at the path, O_NOFOLLOW refuses a symbolic link there,
  // and mode 0600 gives access to the owner only.
  const FileDescriptor fd(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    // errno is read straight after open, before any other call can change it.
    throw std::system_error(errno, std::generic_category(), "cannot create " + file.string());
  }
}

}  // namespace

AutoCollector::AutoCollector(ConnectionPool& logsPool, std::ostream& out, std::ostream& err,
                             ToolTimeLimits limits)
    : logsPool_(logsPool), out_(out), err_(err), limits_(limits) {}

CollectedFiles AutoCollector::autoCollect() {
  const auto serviceDatabase = paths::systemPath(paths::kServiceMetricsDatabase);
  std::error_code error;
  // With an error_code, a failed check such as a permission error also counts as missing instead
  // of throwing.
  if (!std::filesystem::exists(serviceDatabase, error)) {
    err_ << "Error: Caching Server metrics database not found at:\n"
         << "  " << paths::kServiceMetricsDatabase << "\n"
         << "Is Content Caching enabled on this Mac?\n";
    throw CollectionStopped("service metrics database missing");
  }

  RunFolder folder = createRunFolder(paths::privateTemporaryDirectory());
  const auto logPath = folder.path / "log.ndjson";
  const auto snapshotPath = folder.path / "metrics.db";

  std::optional<double> lastEnd;
  try {
    lastEnd = lastImportEndTimestamp(logsPool_);
  } catch (const std::exception& failure) {
    err_ << "Error: Cannot read import history from database: " << failure.what() << "\n"
         << "Aborting to avoid expensive 90-day re-export. Fix the database or delete it to "
            "reset.\n";
    throw CollectionStopped("import history unreadable");
  }

  // The log goes first and the snapshot second. An exception from either leaves this function
  // before a CollectedFiles is built.
  exportLog(logPath, lastEnd);
  snapshotMetrics(snapshotPath);

  CollectedFiles collected;
  collected.files.logFiles.push_back(logPath);
  collected.files.metricsFiles.push_back(snapshotPath);
  // The path and claim move into the result, so the folder outlives this call.
  collected.tmpDir = std::move(folder.path);
  collected.tmpDirClaim = std::move(folder.claim);
  return collected;
}

void AutoCollector::exportLog(const std::filesystem::path& logPath, std::optional<double> lastEnd) {
  std::vector<std::string> arguments{"show"};
  if (lastEnd) {
    const std::string start = formatLogStartDate(*lastEnd);
    out_ << "Incremental collection (logs since " << start << " UTC)" << std::endl;
    arguments.insert(arguments.end(), {"--start", start});
  } else {
    out_ << "First run — collecting last 90 days of logs (this may take a moment)" << std::endl;
    arguments.insert(arguments.end(), {"--last", "90d"});
  }
  arguments.insert(arguments.end(), {"--predicate", kServiceLogPredicate, "--style", "ndjson"});

  const int status =
      finishedStatus("log show",
                     runSystemToolWithin(paths::kLogTool, std::move(arguments),
                                         OutputTarget::toNewFile(logPath), limits_.logExport),
                     limits_.logExport);
  // A nonzero status only warns, and the partial export is kept for import.
  if (status != 0) {
    err_ << "Warning: log show exited with status " << status << ", continuing with partial data\n";
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(logPath, error);
  // If the size cannot be read, the line is simply left out.
  if (!error) out_ << "  Log export: " << formatFileSize(size) << "\n";
}

void AutoCollector::snapshotMetrics(const std::filesystem::path& snapshotPath) {
  out_ << "Collecting metrics database snapshot" << std::endl;
  // The backup writes into this empty file, so the copy is the user's alone from its first page.
  createNewPrivateFile(snapshotPath);
  const int status = finishedStatus(
      "sqlite3 backup",
      runSystemToolWithin(
          paths::kSqliteTool,
          {paths::systemPath(paths::kServiceMetricsDatabase).string(), backupCommand(snapshotPath)},
          OutputTarget::null(), limits_.snapshot),
      limits_.snapshot);
  // A failed backup warns, but the journal-mode step still runs on whatever file the backup left.
  if (status != 0) err_ << "Warning: sqlite3 backup exited with status " << status << "\n";
  // Switching the copy to rollback DELETE mode keeps it from staying in WAL mode with side files.
  // Its exit status is ignored; only a timeout or signal stops the run.
  finishedStatus("sqlite3",
                 runSystemToolWithin(paths::kSqliteTool,
                                     {snapshotPath.string(), "PRAGMA journal_mode=DELETE;"},
                                     OutputTarget::null(), limits_.journalMode),
                 limits_.journalMode);
}

std::optional<double> lastImportEndTimestamp(ConnectionPool& logsPool) {
  return logsPool.read([](SQLite::Database& db) -> std::optional<double> {
    // date_range_end is stored as text, so it is cast to REAL: "727036245.0" gives 727036245.0.
    // The highest id with added records is taken as the latest import.
    SQLite::Statement query(db,
                            "    SELECT CAST(date_range_end AS REAL) FROM database_updates\n"
                            "    WHERE records_added > 0 AND date_range_end IS NOT NULL\n"
                            "    ORDER BY id DESC LIMIT 1");
    // With no such row the result is nothing, and exportLog takes the 90-day path.
    if (!query.executeStep() || query.getColumn(0).isNull()) return std::nullopt;
    return query.getColumn(0).getDouble();
  });
}

std::string formatLogStartDate(double referenceSeconds) {
  // For example, 727036245 reference seconds minus 300 plus 978307200 gives Unix 1705343145,
  // printed as "2024-01-15 18:25:45".
  double unixSeconds = std::floor(referenceSeconds - kOverlapSeconds + kReferenceDateOffset);
  // A NaN becomes 1970-01-01 00:00:00. Infinities and other extremes are clamped to the calendar
  // bounds on the next line, which also keeps the integer cast in range.
  if (std::isnan(unixSeconds)) unixSeconds = 0;
  unixSeconds = std::clamp(unixSeconds, kEarliestUnixSeconds, kLatestUnixSeconds);
  return formatUtcDateTime(static_cast<int64_t>(unixSeconds));
}

}  // namespace tarnwell
