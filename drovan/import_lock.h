#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "data/store/reference_time.h"

namespace tarnwell {

// The per-user lock file that keeps two runs from importing at once. Its only content is its
// modification time; a lock at least kStaleSeconds old is taken over, and so is one dated more
// than kFutureSlackSeconds ahead (a clock set back would otherwise stop every run until it
// catches up).
class ImportLock {
 public:
  static constexpr double kStaleSeconds = 600.0;
  static constexpr double kFutureSlackSeconds = 60.0;
  enum class Outcome { taken, busy, refused };

  // The current time, a seam so tests can set it.
  using Clock = std::function<Instant()>;

  explicit ImportLock(std::filesystem::path file, Clock now = std::chrono::system_clock::now);

  // Busy when another run's file is younger than kStaleSeconds; it is then left untouched.
  // Otherwise creates or renews the file; a failure to create it (no data folder yet) is ignored
  // and the run goes on without a lock. Creating, or renewing a stale file, is one step that two
  // runs cannot both pass. Refused when the path is a link or not a regular file: it is never
  // followed.
  Outcome acquire() const;

  // Deletes the file, whoever created it; errors are ignored.
  void remove() const;

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  enum class Age { young, stale };
  [[nodiscard]] Age ageOf(const struct timespec& modified) const;
  // Nothing when the file went away or was replaced before it could be claimed.
  [[nodiscard]] std::optional<Outcome> takeExisting() const;

  std::filesystem::path file_;
  Clock now_;
};

}  // namespace tarnwell
