#pragma once

#include <SQLiteCpp/Exception.h>

namespace tarnwell {

// Whether SQLite refused one statement for the row's own values (a constraint, a type, a size).
// Any other error is the database's (full, locked past the busy timeout, I/O), after which SQLite
// may already have rolled the whole transaction back: nothing more may be written in it.
[[nodiscard]] bool isRowValueError(const SQLite::Exception& error);

}  // namespace tarnwell
