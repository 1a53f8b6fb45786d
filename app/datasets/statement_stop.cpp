/*
 * Lets a stop request abort the SQLite statement running on a connection, through its progress
 * handler, checked every kStepsPerStopCheck steps.
 */
#include "app/datasets/statement_stop.h"

#include <sqlite3.h>

namespace tarnwell {

void failStatementsOnStop(sqlite3* db, const std::stop_token& stop) {
  sqlite3_progress_handler(
      db, kStepsPerStopCheck,
      [](void* token) {
        return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0;
      },
      const_cast<std::stop_token*>(&stop));
}

}  // namespace tarnwell
