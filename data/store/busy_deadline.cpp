#include "data/store/busy_deadline.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <thread>

namespace tarnwell {
namespace {

using Clock = BusyDeadline::Clock;

// SQLite calls the busy handler on the thread that runs the statement, so the deadline and the
// start of the current wait belong to that thread.
thread_local std::optional<Clock::time_point> threadDeadline;
thread_local Clock::time_point waitStarted;

// The pauses SQLite's own busy timeout makes: short at first, then 100 ms each.
constexpr std::array<int, 12> kPauseMilliseconds{1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

// `attempt` counts from 0 for each lock the statement waits for; 0 ends the wait (SQLITE_BUSY).
int waitWhileBusy(void* /*unused*/, int attempt) {
  const auto now = Clock::now();
  if (attempt == 0) waitStarted = now;
  auto end = waitStarted + BusyDeadline::kLockWait;
  if (threadDeadline) end = std::min(end, *threadDeadline);
  if (now >= end) return 0;
  const auto step = static_cast<size_t>(std::min<int>(attempt, kPauseMilliseconds.size() - 1));
  const auto pause =
      std::min<Clock::duration>(std::chrono::milliseconds(kPauseMilliseconds.at(step)), end - now);
  std::this_thread::sleep_for(pause);
  return 1;
}

// How many virtual-machine steps a statement runs between looks at the clock: a look costs far
// less than the steps, and a look comes well within a millisecond.
constexpr int kStepsPerLook = 1000;

// Non-zero interrupts the running statement.
int stopAtDeadline(void* /*unused*/) { return BusyDeadline::passed() ? 1 : 0; }

}  // namespace

BusyDeadline::BusyDeadline(Clock::time_point deadline) : previous_(threadDeadline) {
  threadDeadline = previous_ ? std::min(*previous_, deadline) : deadline;
}

BusyDeadline::~BusyDeadline() { threadDeadline = previous_; }

BusyDeadline::Clock::time_point BusyDeadline::capped(Clock::time_point end) {
  return threadDeadline ? std::min(end, *threadDeadline) : end;
}

bool BusyDeadline::passed() { return threadDeadline && Clock::now() >= *threadDeadline; }

void BusyDeadline::applyTo(sqlite3* connection) {
  sqlite3_busy_handler(connection, waitWhileBusy, nullptr);
  sqlite3_progress_handler(connection, kStepsPerLook, stopAtDeadline, nullptr);
}

}  // namespace tarnwell
