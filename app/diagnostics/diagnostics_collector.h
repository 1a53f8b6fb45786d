#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/store/reference_time.h"

namespace tarnwell {

// A diagnostic tool that ran but failed; the description gives its exit status.
class DiagnosticError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs one of the service's tools by its fixed path: standard output into the file when given,
// else discarded, standard error discarded; gives the exit status, or throws ProcessStartError.
using DiagnosticToolRunner =
    std::function<int(std::string_view tool, std::vector<std::string> arguments,
                      const std::optional<std::filesystem::path>& outputPath)>;

struct DiagnosticsOptions {
  std::filesystem::path temporaryDirectory;  // the collection folder and the archive
  std::function<Instant()> now;              // the clock of the 90-day cut-off
  DiagnosticToolRunner runTool;

  // The private temporary folder, the system clock, the tools under TARNWELL_SYSTEM_ROOT (the
  // status tool ended after 10 s).
  [[nodiscard]] static DiagnosticsOptions installed();
  // For quitting: every tool the installed runner started, or starts from now on, is ended.
  static void stopAll();
};

// What a collection left: the archive to share when one was made, and the text to show.
struct DiagnosticsResult {
  std::optional<std::filesystem::path> archive;
  std::optional<std::string> error;  // a failure, or the list of the steps that failed
};

// Collects the caching service's last 90 days (log export, trimmed metrics snapshot, status)
// into "CachingServerDiagnostics.zip" in the temporary directory, replacing an older one. The
// tools run one after another and the call blocks until all have ended: run it away from the
// GUI thread. Log lines go to category "Settings".
class DiagnosticsCollector {
 public:
  static constexpr const char* kArchiveName = "CachingServerDiagnostics.zip";

  explicit DiagnosticsCollector(DiagnosticsOptions options);

  [[nodiscard]] DiagnosticsResult collect() const;

 private:
  // Runs the tool; throws DiagnosticError on a non-zero status, or the start failure.
  void runDiagnosticProcess(std::string_view tool, std::vector<std::string> arguments,
                            const std::optional<std::filesystem::path>& outputPath) const;
  void exportLog(const std::filesystem::path& folder, std::vector<std::string>& failures) const;
  void backupMetrics(const std::filesystem::path& folder, std::vector<std::string>& failures) const;
  void exportStatus(const std::filesystem::path& folder, std::vector<std::string>& failures) const;

  DiagnosticsOptions options_;
};

}  // namespace tarnwell
