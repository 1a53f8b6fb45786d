#pragma once

#include <chrono>
#include <optional>
#include <string_view>

struct sqlite3;

namespace tarnwell {

// Why a read failed when its deadline came first.
inline constexpr std::string_view kTimeRanOutMessage =
    "the time allowed ran out before the database answered";

// How long a statement waits for a lock another process holds, and how long it may run. Each
// wait may last kLockWait; while a BusyDeadline is alive on a thread, all of that thread's waits
// together also end at its deadline, and a statement still running then is interrupted
// (SQLITE_INTERRUPT), so a run that must answer in time (a monitoring check, a scrape) has one
// budget however many statements meet the lock or however large the data is.
class BusyDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  // The longest one wait for a lock lasts.
  static constexpr std::chrono::milliseconds kLockWait{10'000};

  explicit BusyDeadline(Clock::time_point deadline);
  BusyDeadline(const BusyDeadline&) = delete;
  BusyDeadline& operator=(const BusyDeadline&) = delete;
  // Restores the deadline that was in force before, if any.
  ~BusyDeadline();

  // `end`, or the thread's deadline when that comes first: for waits that retry by hand.
  [[nodiscard]] static Clock::time_point capped(Clock::time_point end);

  // True once the thread's deadline has passed; false where none is set.
  [[nodiscard]] static bool passed();

  // Makes `connection` wait and run by this rule (in place of SQLite's own busy timeout). A
  // progress handler installed later on the connection replaces the interruption.
  static void applyTo(sqlite3* connection);

 private:
  std::optional<Clock::time_point> previous_;
};

}  // namespace tarnwell
