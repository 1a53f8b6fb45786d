#pragma once

#include <stop_token>

struct sqlite3;

namespace tarnwell {

// Virtual machine steps between two looks at a stop: a look costs far less than the steps, and
// one comes well within a millisecond, however large the values.
inline constexpr int kStepsPerStopCheck = 1000;

// From now on a stop request fails the statement `db` runs at its next look. `stop` must outlive
// the handler.
void failStatementsOnStop(sqlite3* db, const std::stop_token& stop);

}  // namespace tarnwell
