/*
 * Compares only the primary result code by keeping the low byte, so an extended code such as
 * SQLITE_CONSTRAINT_UNIQUE (2067) reduces to SQLITE_CONSTRAINT (19).
 */
#include "data/import/row_value_error.h"

#include <sqlite3.h>

namespace tarnwell {

bool isRowValueError(const SQLite::Exception& error) {
  switch (error.getErrorCode() & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
      return true;
    default:
      return false;
  }
}

}  // namespace tarnwell
