#include "drovan/drovan_run.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "data/import/data_importer.h"
#include "data/store/config_store.h"
#include "data/store/database_manager.h"
#include "data/store/time_text.h"
#include "drovan/auto_collector.h"
#include "drovan/command_line.h"
#include "drovan/file_args.h"
#include "drovan/import_lock.h"
#include "drovan/import_notification.h"
#include "drovan/interval_gate.h"
#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "Import";

// Exit statuses of a run.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

std::string currentDirectory() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

std::string summaryLine(const ImportResult& result) {
  return strformat(
      "Import complete in %.2fs — Logs: %lld/%lld, Metrics: %lld/%lld, Duplicates: %lld",
      result.duration, static_cast<long long>(result.logsImported),
      static_cast<long long>(result.logsProcessed), static_cast<long long>(result.metricsImported),
      static_cast<long long>(result.metricsProcessed),
      static_cast<long long>(result.duplicatesSkipped));
}

// The skip line when the interval gate holds this run back, else nothing.
std::optional<std::string> intervalGateSkip(const DatabaseManager& manager) {
  const ConfigStore config = manager.config();
  const auto interval = intervalMinutes(config.stored(config_keys::kImportInterval));
  const auto lastImportText = config.stored(config_keys::kLastImportDate);
  const auto lastImport =
      lastImportText ? parseInternetDateTime(*lastImportText) : std::optional<Instant>();
  const auto remaining = minutesUntilDue(interval, lastImport, std::chrono::system_clock::now());
  if (!remaining) return std::nullopt;
  return "Skipping import — next run in " + std::to_string(*remaining) +
         " min (interval: " + std::to_string(*interval) + " min)";
}

int importFiles(const ImportFiles& files, const MetricsImportWindow& metricsWindow,
                const std::optional<std::filesystem::path>& tmpDir, const ImportLock& lock,
                std::ostream& out, std::ostream& err) {
  Log::notice(kCategory, "Data import started");
  DataImporter importer;
  const ImportResult result = importer.runImport(files.logFiles, files.metricsFiles, metricsWindow);
  const std::string summary = summaryLine(result);
  out << summary << std::endl;

  if (tmpDir) {
    std::error_code ignored;
    std::filesystem::remove_all(*tmpDir, ignored);
  }

  if (result.errors == 0) {
    DatabaseManager::shared().setConfig(config_keys::kLastImportDate.name,
                                        internetDateTime(std::chrono::system_clock::now()));
    if (result.logsImported + result.metricsImported > 0) postImportComplete();
    Log::notice(kCategory, strformat("Data import completed: %s", summary.c_str()));
    lock.remove();
    return kDone;
  }
  Log::error(kCategory, strformat("Data import failed with %ld errors: %s",
                                  static_cast<long>(result.errors), summary.c_str()));
  for (const std::string& failure : result.failures) err << failure << "\n";
  err << "  Errors: " << result.errors << std::endl;
  lock.remove();
  return kFailed;
}

int runAutomatic(bool force, const ImportLock& lock, std::ostream& out, std::ostream& err) {
  DatabaseManager& manager = DatabaseManager::shared();
  if (!force) {
    if (const auto skip = intervalGateSkip(manager)) {
      out << *skip << std::endl;
      lock.remove();
      return kDone;
    }
  }
  CollectedFiles collected;
  try {
    collected = AutoCollector(manager.logsPool(), out, err).autoCollect();
  } catch (const CollectionStopped&) {
    lock.remove();
    return kFailed;
  } catch (const std::exception& failure) {
    err << "Error during data collection: " << failure.what() << std::endl;
    lock.remove();
    return kFailed;
  }
  return importFiles(collected.files, MetricsImportWindow::recent(), collected.tmpDir, lock, out,
                     err);
}

}  // namespace

int runDrovan(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const CommandLine line = parseCommandLine(arguments);
  switch (line.action) {
    case CommandLine::Action::help:
      out << drovan::usageText();
      return kDone;
    case CommandLine::Action::version:
      out << "drovan " << kDrovanVersion << std::endl;
      return kDone;
    case CommandLine::Action::usageError:
      err << line.usageError;
      return kUsageError;
    case CommandLine::Action::run:
      break;
  }

  // The folder is checked (a real folder of the user's) and made before the lock goes in it.
  const ImportLock lock(DatabaseManager::applicationSupportURL() / ".import-lock");
  const ImportLock::Acquisition acquired = lock.acquire();
  switch (acquired.outcome) {
    case ImportLock::Outcome::busy:
      out << "Another import is in progress — skipping" << std::endl;
      return kDone;
    case ImportLock::Outcome::refused:
      err << "Error: " << acquired.refusal << std::endl;
      return kFailed;
    case ImportLock::Outcome::taken:
      break;
  }
  if (line.mode == Mode::automatic) return runAutomatic(line.force, lock, out, err);

  const ImportFiles files = parseFileArgs(line.files, currentDirectory(), err);
  if (files.empty()) {
    lock.remove();
    return kUsageError;
  }
  return importFiles(files, MetricsImportWindow::all(), std::nullopt, lock, out, err);
}

}  // namespace tarnwell
