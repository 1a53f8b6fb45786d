#pragma once

#include <filesystem>
#include <functional>

#include "data/store/reference_time.h"

namespace tarnwell {

// The per-user lock file that keeps two runs from importing at once. Its only content is its
// modification time; a lock at least kStaleSeconds old is taken over.
class ImportLock {
 public:
  static constexpr double kStaleSeconds = 600.0;
  enum class Outcome { Taken, Busy };

  // The current time, a seam so tests can set it.
  using Clock = std::function<Instant()>;

  explicit ImportLock(std::filesystem::path file, Clock now = std::chrono::system_clock::now);

  // Busy when another run's file is younger than kStaleSeconds (a time in the future counts as
  // younger); it is then left untouched. Otherwise creates or renews the file; a failure to do
  // so (no data folder yet) is ignored and the run goes on without a lock.
  Outcome acquire() const;

  // Deletes the file, whoever created it; errors are ignored.
  void remove() const;

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  Clock now_;
};

}  // namespace tarnwell
