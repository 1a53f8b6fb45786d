#pragma once

#include <filesystem>
#include <stop_token>

namespace tarnwell {

// Makes a metrics snapshot from outside safe for the dataset's connections, which run nothing
// of its own: its views and triggers go (whatever the case of their type) in one transaction,
// read from its schema table as stored, before SQLite builds any of its objects; it is refused
// (DatasetError naming the entry or the bound) when an entry is not what its type says, is a
// virtual table, when what every open parses is past the bounds of an untrusted schema, when
// `ZMETRIC` is not a table of plain columns, or when its own bookkeeping table is not this
// system's (the migration writes there). A fresh connection then checks that no view or trigger
// is left. A stop request fails it at its next look (DatasetError, without a log line).
void disarmSnapshot(const std::filesystem::path& snapshot, const std::stop_token& stop);

}  // namespace tarnwell
