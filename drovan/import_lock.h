#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "data/store/reference_time.h"
#include "platform/file_descriptor.h"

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

  struct Acquisition {
    Outcome outcome = Outcome::taken;
    // For a refused lock: what stands there and the command that removes it, in a sentence.
    std::string refusal;
  };

  // The current time, a seam so tests can set it.
  using Clock = std::function<Instant()>;

  explicit ImportLock(std::filesystem::path file, Clock now = std::chrono::system_clock::now);

  // Judges whatever stands at the path by its own age (lstat, before anything is opened).
  // Outcome::busy when it is younger than kStaleSeconds; it is then left untouched. A stale regular
  // file of one link is replaced by a new one (renamed onto the path) and taken; any other stale
  // thing (a link, a folder, a socket, a file that cannot be opened or replaced, a hard link) is
  // Outcome::refused and left untouched, never followed. With nothing there the file is created; a
  // failure to create it (no data folder yet) is ignored and the run goes on without a lock.
  // Creating, or replacing a stale file, is one step that two runs cannot both pass. The file taken
  // is held as this run's (held_lock).
  [[nodiscard]] Acquisition acquire() const;

  // Deletes the file while it is still the one this run took (another run may have taken a stale
  // lock over since) and lets go of it; errors are ignored.
  void remove() const;

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  enum class Age { young, stale };
  [[nodiscard]] Age ageOf(const struct timespec& modified) const;
  // Nothing when the file went away or was replaced before it could be claimed.
  [[nodiscard]] std::optional<Acquisition> takeExisting() const;
  [[nodiscard]] Acquisition refuse(const std::string& what, bool folder = false) const;
  // Renames a new file onto the stale one this run has claimed, and takes it.
  [[nodiscard]] Acquisition replace() const;
  // Taken: holds the file open on `lockFile` as this run's.
  [[nodiscard]] Acquisition held(FileDescriptor lockFile) const;

  std::filesystem::path file_;
  Clock now_;
};

}  // namespace tarnwell
