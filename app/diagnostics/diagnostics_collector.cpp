/*
 * Gathers the caching service's diagnostics into one zip. collect() makes a fresh 0700 folder,
 * named with an upper-case UUID, under the temporary directory. It then runs the log export, the
 * metrics backup and the status export in that order. Each step catches its own failure and
 * appends a label to a shared list, so the later steps still run. Files are then restricted to the
 * owner; an empty folder ends the collection, and otherwise the folder is zipped and deleted.
 * installed() supplies a runner whose processes all share one process-wide stop source, so
 * stopAll() ends them.
 */
#include "app/diagnostics/diagnostics_collector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>
#include <cerrno>
#include <cstring>
#include <stop_token>
#include <system_error>

#include "data/store/time_text.h"
#include "platform/file_descriptor.h"
#include "platform/log.h"
#include "platform/owner_only.h"
#include "platform/process_runner.h"
#include "platform/service_probe.h"
#include "platform/service_tools.h"
#include "platform/string_format.h"
#include "platform/system_paths.h"
#include "platform/zip_writer.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCategory = "Settings";
// The 90 days in seconds, 90 × 86 400; backupMetrics subtracts it from the current time to get the
// deletion cut-off.
constexpr double kRetentionSeconds = 7776000;  // 90 days

// One source for the whole process, made on first use. Every runner from installed() takes its
// token, and request_stop cannot be undone, so tools started after stopAll() are ended too.
std::stop_source& diagnosticsStopSource() {
  static std::stop_source source;
  return source;
}

// Made empty before its tool starts, so a tool that is missing or fails still leaves its file.
void createOutputFile(const fs::path& path) {
  // O_EXCL with O_NOFOLLOW refuses any existing file or symlink at the path, so the tool's output
  // lands only in a file created here with mode 0600.
  const FileDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot create " + path.string());
  }
}

// The tools make their files as the umask says (sqlite3's snapshot 0644 under the usual one);
// they are the user's alone before the archive records their modes.
void restrictFilesToOwner(const fs::path& folder) {
  std::error_code error;
  // A folder that cannot be opened yields no entries instead of throwing. A failing entry is
  // logged and the remaining entries are still restricted.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (const std::error_code failure = restrictToOwner(entry.path())) {
      Log::error(kCategory, strformat("Cannot protect %s: %s", entry.path().c_str(),
                                      failure.message().c_str()));
    }
  }
}

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  // Example: {"A", "B"} joined with ", " gives "A, B"; the separator is added only once text is no
  // longer empty.
  for (const auto& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

}  // namespace

DiagnosticsOptions DiagnosticsOptions::installed() {
  fs::path folder;
  try {
    // On failure, folder stays an empty, relative path, which collect() refuses before writing
    // anything.
    folder = paths::privateCacheDirectory();
  } catch (const std::system_error& error) {
    Log::error(kCategory, error.what());
  }
  return {folder, [] { return std::chrono::system_clock::now(); },
          [](std::string_view tool, std::vector<std::string> arguments,
             const std::optional<fs::path>& outputPath) {
            // Standard output goes to the given file, or is discarded when no path is given.
            ProcessRequest request(
                paths::systemPath(tool), std::move(arguments),
                outputPath ? OutputTarget::toFile(*outputPath) : OutputTarget::null());
            // The status tool answers at once or hangs; the log export may take minutes.
            if (tool == paths::kServiceTool) request.timeLimit = kServiceProbeTimeLimit;
            request.stop = diagnosticsStopSource().get_token();
            const ProcessResult result = runProcess(request);
            // A timed-out or stopped tool reports -1, which runDiagnosticProcess treats like any
            // other non-zero status.
            if (result.timedOut || result.stopped) return -1;
            return result.exitStatus;
          }};
}

void DiagnosticsOptions::stopAll() { diagnosticsStopSource().request_stop(); }

DiagnosticsCollector::DiagnosticsCollector(DiagnosticsOptions options)
    : options_(std::move(options)) {}

void DiagnosticsCollector::runDiagnosticProcess(std::string_view tool,
                                                std::vector<std::string> arguments,
                                                const std::optional<fs::path>& outputPath) const {
  // Throws system_error if the path already exists; the calling step's catch records it as that
  // step's failure.
  if (outputPath) createOutputFile(*outputPath);
  const int status = options_.runTool(tool, std::move(arguments), outputPath);
  if (status != 0) {
    // %.*s prints the tool name by its length, because a string_view need not end in a terminator.
    throw DiagnosticError(
        strformat("%.*s exited with status %d", int(tool.size()), tool.data(), status));
  }
}

void DiagnosticsCollector::exportLog(const fs::path& folder,
                                     std::vector<std::string>& failures) const {
  try {
    // Exports 90 days of the service's log entries, filtered by its predicate, as one JSON object
    // per line.
    runDiagnosticProcess(
        paths::kLogTool,
        {"show", "--last", "90d", "--predicate", kServiceLogPredicate, "--style", "ndjson"},
        folder / "log.ndjson");
    Log::info(kCategory, "Diagnostic log export completed");
  } catch (const std::exception& error) {
    Log::error(kCategory, strformat("Log export failed: %s", error.what()));
    failures.emplace_back("Log export failed");
  }
}

void DiagnosticsCollector::backupMetrics(const fs::path& folder,
                                         std::vector<std::string>& failures) const {
  const fs::path snapshot = folder / "metrics.db";
  try {
    // The sqlite3 tool first copies the service's live database into the snapshot with a backup
    // command. Nothing is written to standard output, so no output file is made.
    runDiagnosticProcess(
        paths::kSqliteTool,
        {paths::systemPath(paths::kServiceMetricsDatabase).string(), backupCommand(snapshot)},
        std::nullopt);
    // Example: at 8 000 000 reference seconds, cutoff is 224 000, and metric rows created before
    // it are deleted.
    const double cutoff = toReferenceSeconds(options_.now()) - kRetentionSeconds;
    // The trimming runs on the copy only. VACUUM shrinks the file after the delete, and DELETE
    // journal mode leaves the snapshot as a single file.
    runDiagnosticProcess(paths::kSqliteTool,
                         {snapshot.string(), "DELETE FROM ZMETRIC WHERE ZCREATIONDATE < " +
                                                 decimalSecondsText(cutoff) +
                                                 "; VACUUM; PRAGMA journal_mode=DELETE;"},
                         std::nullopt);
    Log::info(kCategory, "Diagnostic metrics backup completed (90-day window)");
  } catch (const std::exception& error) {
    Log::error(kCategory, strformat("Metrics backup failed: %s", error.what()));
    failures.emplace_back("Metrics backup failed");
  }
}

void DiagnosticsCollector::exportStatus(const fs::path& folder,
                                        std::vector<std::string>& failures) const {
  try {
    // installed() caps this tool at kServiceProbeTimeLimit; a hang then becomes status -1 and a
    // recorded failure.
    runDiagnosticProcess(paths::kServiceTool, {"status", "--json"}, folder / "status.json");
    Log::info(kCategory, "Diagnostic status export completed");
  } catch (const std::exception& error) {
    Log::error(kCategory, strformat("Status export failed: %s", error.what()));
    failures.emplace_back("Status export failed");
  }
}

DiagnosticsResult DiagnosticsCollector::collect() const {
  // No private folder was found (installed() logged why): the service's logs never go into the
  // working folder instead.
  if (!options_.temporaryDirectory.is_absolute()) {
    return {std::nullopt, "Could not create temp directory: there is no private folder for it"};
  }
  // A random UUID keeps repeated or concurrent collections out of each other's folders.
  const fs::path folder =
      options_.temporaryDirectory /
      ("caching-diagnostics-" +
       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
  std::error_code error;
  // A new folder of our own: the service's logs are for this user only.
  if (::mkdir(folder.c_str(), 0700) != 0) {
    return {std::nullopt, std::string("Could not create temp directory: ") + std::strerror(errno)};
  }

  std::vector<std::string> failures;
  exportLog(folder, failures);
  backupMetrics(folder, failures);
  exportStatus(folder, failures);

  // Runs even after failed steps, so partial output is also owner-only before it is zipped.
  restrictFilesToOwner(folder);
  // A folder that cannot be read also compares equal to the end iterator, and counts as empty.
  if (fs::directory_iterator(folder, error) == fs::directory_iterator()) {
    removeQuietly(folder);
    return {std::nullopt, "No diagnostic data could be collected. Is the Caching Server running?"};
  }

  // The archive has a fixed name: the previous run's archive is removed first, and a missing one
  // is no error.
  const fs::path archive = options_.temporaryDirectory / kArchiveName;
  fs::remove(archive, error);
  try {
    createZipKeepingParent(folder, archive);
  } catch (const ArchiveError& failure) {
    removeQuietly(folder);
    return {std::nullopt, std::string("Failed to create zip archive: ") + failure.what()};
  }
  Log::info(kCategory, strformat("Diagnostic zip created at %s", archive.c_str()));
  // The archive sits beside the folder, not inside it, so it survives this removal.
  removeQuietly(folder);

  // Example: if only the status export failed, the archive comes back with "Partial collection:
  // Status export failed. Data that was collected is attached."
  if (failures.empty()) return {archive, std::nullopt};
  return {archive, "Partial collection: " + joined(failures, ", ") +
                       ". Data that was collected is attached."};
}

}  // namespace tarnwell
