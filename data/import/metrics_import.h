#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/store/connection_pool.h"
#include "data/store/reference_time.h"

namespace tarnwell {

// What one metrics database copy added to ZMETRIC.
struct MetricsImportResult {
  int64_t added = 0;
  int64_t skipped = 0;    // rows whose Z_PK was already stored
  int64_t processed = 0;  // rows read from the source
  std::vector<std::string> tableNames;
};

// Which rows of a snapshot an import copies: all of them, or the recent ones (from five minutes
// before the newest stored row; the 90 days before `now()` when none is stored).
struct MetricsImportWindow {
  enum class Span { all, recent };
  Span span = Span::all;
  std::function<Instant()> now;  // the clock of the 90-day cut-off; read for Span::recent only

  [[nodiscard]] static MetricsImportWindow all();
  [[nodiscard]] static MetricsImportWindow recent(std::function<Instant()> now = [] {
    return std::chrono::system_clock::now();
  });
};

// The write into metrics.db failed as a whole (full, locked past the busy timeout, I/O, a refused
// commit); nothing of the file is stored. what() is "Metrics batch write failed: " and SQLite's
// own words.
class MetricsWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Copies the ZMETRIC rows of the snapshot at `path` that `window` takes into `metricsPool` in one
// transaction. A row refused for its own values is counted and skipped; any other error of the
// destination ends the copy at once with MetricsWriteError. Throws ImportError for the source, or
// the error of the newest-row read.
MetricsImportResult importMetricsFile(const std::filesystem::path& path,
                                      const MetricsImportWindow& window,
                                      ConnectionPool& metricsPool);

}  // namespace tarnwell
