#include "app/datasets/snapshot_disarm.h"

#include <SQLiteCpp/Statement.h>
#include <strings.h>

#include <vector>

#include "app/datasets/dataset_unpacker.h"
#include "app/datasets/statement_stop.h"
#include "data/store/migrator.h"
#include "data/store/untrusted_schema.h"
#include "platform/log.h"
#include "platform/printable_name.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

constexpr std::string_view kCategory = "Dataset";
constexpr const char* kMetricTable = "ZMETRIC";

void throwIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw DatasetError("stopped");
}

bool isMetricTable(const std::string& name) {
  return ::strcasecmp(name.c_str(), kMetricTable) == 0;
}

// The migration records its steps in the bookkeeping table: when the snapshot has one, it must be
// exactly the one this system makes, with no index of its own, so the records run no code.
void requireOwnBookkeeping(SQLite::Database& db) {
  SQLite::Statement query(
      db,
      "SELECT name FROM sqlite_schema WHERE tbl_name = ? COLLATE NOCASE AND lower(type) NOT IN "
      "('view', 'trigger') AND NOT (lower(type) = 'index' AND sql IS NULL) AND sql IS NOT ? "
      "LIMIT 1");
  query.bind(1, Migrator::kBookkeepingTable);
  query.bind(2, std::string("CREATE TABLE ") + Migrator::kBookkeepingTable + " " +
                    Migrator::kBookkeepingColumns);
  if (query.executeStep()) {
    throw DatasetError(std::string(Migrator::kBookkeepingTable) +
                       " in the metrics snapshot is not this system's own: " +
                       printableName(query.getColumn(0).getString()));
  }
}

// Checks the entries as stored and returns the rows of the views and triggers.
std::vector<int64_t> armedEntries(const std::vector<SchemaEntry>& entries) {
  std::vector<int64_t> armed;
  std::vector<SchemaEntry> parsed;
  for (const SchemaEntry& entry : entries) {
    if (isMetricTable(entry.name) && entry.kind != SchemaEntry::Kind::table) {
      throw DatasetError("ZMETRIC in the metrics snapshot is not a table");
    }
    if (entry.kind == SchemaEntry::Kind::viewOrTrigger) {
      armed.push_back(entry.rowid);
    } else {
      parsed.push_back(entry);
    }
  }
  try {
    requireParsableSchema(parsed);
  } catch (const UntrustedSchemaError& error) {
    throw DatasetError(error.what());
  }
  return armed;
}

void removeViewsAndTriggers(const std::filesystem::path& snapshot, const std::stop_token& stop) {
  StoredSchema stored(snapshot, SQLite::OPEN_READWRITE);
  failStatementsOnStop(stored.database().getHandle(), stop);
  const std::vector<int64_t> armed = armedEntries(stored.entries());
  requireOwnBookkeeping(stored.database());
  if (armed.empty()) return;
  Log::info(kCategory,
            strformat("Removing %zu views and triggers from the metrics snapshot", armed.size()));
  throwIfStopped(stop);
  stored.remove(armed);
}

// A connection that builds the objects of the cleaned schema: it builds each entry only as the
// kind its type names (a disagreeing one fails the open), so no view or trigger is left when no
// entry is typed so and none of the tables it built is a view.
void requireDisarmed(const std::filesystem::path& snapshot, const std::stop_token& stop) {
  SQLite::Database db(snapshot.string(), SQLite::OPEN_READONLY);
  distrustSchema(db.getHandle());
  failStatementsOnStop(db.getHandle(), stop);
  SQLite::Statement armed(db,
                          "SELECT name FROM sqlite_schema WHERE lower(type) NOT IN ('table', "
                          "'index') UNION ALL SELECT name FROM pragma_table_list WHERE schema = "
                          "'main' AND type NOT IN ('table', 'shadow') LIMIT 1");
  if (armed.executeStep()) {
    throw DatasetError("a view or trigger is left in the metrics snapshot: " +
                       printableName(armed.getColumn(0).getString()));
  }
  if (const auto column = computedColumn(db, kMetricTable)) {
    throw DatasetError("ZMETRIC in the metrics snapshot has a computed column: " +
                       printableName(*column));
  }
}

}  // namespace

void disarmSnapshot(const std::filesystem::path& snapshot, const std::stop_token& stop) {
  removeViewsAndTriggers(snapshot, stop);
  throwIfStopped(stop);
  requireDisarmed(snapshot, stop);
}

}  // namespace tarnwell
