/*
 * Applies the registered schema steps to a pool's writer connection, each step once. migrate first
 * reads the recorded step ids without any transaction. apply then wraps each unrecorded step in
 * BEGIN IMMEDIATE with foreign keys off, and checks the record again. It runs the statements,
 * skipping the first when its table already has the expected shape. It records the id and checks
 * foreign keys before COMMIT. Any SQLite error rolls back, turns foreign keys back on and is
 * rethrown as MigrationError with the step id and both result codes.
 */
#include "data/store/migrator.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <set>

namespace tarnwell {
namespace {

bool hasBookkeeping(SQLite::Database& db) {
  SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  query.bind(1, Migrator::kBookkeepingTable);
  return query.executeStep();
}

std::set<std::string> appliedIds(SQLite::Database& db) {
  std::set<std::string> ids;
  // A file without the bookkeeping table has nothing applied yet, so every step is pending.
  if (!hasBookkeeping(db)) return ids;
  SQLite::Statement query(db, std::string("SELECT identifier FROM ") + Migrator::kBookkeepingTable);
  while (query.executeStep()) ids.insert(query.getColumn(0).getString());
  return ids;
}

bool isApplied(SQLite::Database& db, const std::string& id) {
  SQLite::Statement query(
      db, std::string("SELECT 1 FROM ") + Migrator::kBookkeepingTable + " WHERE identifier = ?");
  query.bind(1, id);
  return query.executeStep();
}

bool hasTableShaped(SQLite::Database& db, const Migrator::CreatedTable& table) {
  SQLite::Statement kind(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  kind.bind(1, table.name);
  if (!kind.executeStep()) return false;
  SQLite::Statement columns(db, "SELECT name, pk FROM pragma_table_info(?) ORDER BY cid");
  columns.bind(1, table.name);
  size_t at = 0;
  while (columns.executeStep()) {
    // Only the first column may be part of the primary key. For example, the expected columns {id,
    // name} match id with pk 1 and name with pk 0. They do not match a table whose name is also a
    // key column, or one with an extra column.
    const bool primaryKey = at == 0;
    if (at == table.columns.size() || columns.getColumn(0).getString() != table.columns[at] ||
        (columns.getColumn(1).getInt() != 0) != primaryKey) {
      return false;
    }
    ++at;
  }
  // This also rejects a table with fewer columns than expected.
  return at == table.columns.size();
}

void checkForeignKeys(SQLite::Database& db) {
  SQLite::Statement check(db, "PRAGMA foreign_key_check");
  if (check.executeStep()) {
    throw SQLite::Exception("foreign key violation in table " + check.getColumn(0).getString(),
                            SQLITE_CONSTRAINT);
  }
}

}  // namespace

MigrationError::MigrationError(std::string stepId, const std::string& description, int resultCode,
                               int extendedResultCode)
    : std::runtime_error(description),
      stepId_(std::move(stepId)),
      resultCode_(resultCode),
      extendedResultCode_(extendedResultCode) {}

void Migrator::registerStep(std::string id, std::vector<std::string> statements,
                            std::optional<CreatedTable> created) {
  steps_.push_back(Step{std::move(id), std::move(statements), std::move(created)});
}

void Migrator::migrate(ConnectionPool& pool) const {
  pool.writeWithoutTransaction([this](SQLite::Database& db) {
    // A first look without the write lock, so a migrated file opens while another program writes.
    const std::set<std::string> applied = appliedIds(db);
    for (const Step& step : steps_) {
      if (applied.count(step.id) == 0) apply(db, step);
    }
  });
}

void Migrator::apply(SQLite::Database& db, const Step& step) {
  db.exec("PRAGMA foreign_keys = OFF");
  try {
    db.exec("BEGIN IMMEDIATE");
    // Looked at again under the write lock: another program opening the same file may have
    // applied the step since, and running it twice would fail on its own bookkeeping row.
    db.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kBookkeepingTable + " " +
            kBookkeepingColumns);
    if (!isApplied(db, step.id)) {
      const bool alreadyCreated = step.created && hasTableShaped(db, *step.created);
      for (size_t at = alreadyCreated ? 1 : 0; at < step.statements.size(); ++at) {
        db.exec(step.statements[at]);
      }
      SQLite::Statement record(
          db, std::string("INSERT INTO ") + kBookkeepingTable + " (identifier) VALUES (?)");
      record.bind(1, step.id);
      record.exec();
      checkForeignKeys(db);
    }
    db.exec("COMMIT");
  } catch (const SQLite::Exception& error) {
    // A failure at BEGIN leaves no transaction open, so ROLLBACK is sent only when autocommit is
    // off. The raw sqlite3_exec calls throw nothing, so the step's own error is the one passed on.
    if (sqlite3_get_autocommit(db.getHandle()) == 0) {
      sqlite3_exec(db.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db.getHandle(), "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    throw MigrationError(step.id, error.what(), error.getErrorCode(), error.getExtendedErrorCode());
  }
  db.exec("PRAGMA foreign_keys = ON");
}

}  // namespace tarnwell
