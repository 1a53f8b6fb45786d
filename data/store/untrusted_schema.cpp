#include "data/store/untrusted_schema.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/printable_name.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

// SQLite parses the definition of the schema table itself ("CREATE TABLE x(type text,...)", 72
// bytes) under the statement limit too, so this is the least a connection can open with.
constexpr int kStoredSchemaStatementBytes = 80;

// The start of the SQL that SQLite writes for each kind of entry, in lower case.
struct SqlStart {
  std::string_view text;
  SchemaEntry::Kind kind;
};
constexpr std::array kSqlStarts = {
    SqlStart{"create table ", SchemaEntry::Kind::table},
    SqlStart{"create virtual table ", SchemaEntry::Kind::virtualTable},
    SqlStart{"create index ", SchemaEntry::Kind::index},
    SqlStart{"create unique index ", SchemaEntry::Kind::index},
};
constexpr int kSqlStartChars = 21;

std::string lowered(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(lowerAscii(c)); });
  return text;
}

// What SQLite builds from this SQL; disagreeing when it is none of a table or an index.
SchemaEntry::Kind kindOfSql(const std::string& start) {
  for (const SqlStart& candidate : kSqlStarts) {
    if (startsWithIgnoringAsciiCase(start, candidate.text)) return candidate.kind;
  }
  return SchemaEntry::Kind::disagreeing;
}

// Views and triggers by their type in any case (SQLite compares it so); a table or an index only
// when its SQL says so too; an index without SQL is one SQLite made for a constraint.
SchemaEntry::Kind classify(const std::string& type, const std::optional<std::string>& sqlStart) {
  const std::string kind = lowered(type);
  if (kind == "view" || kind == "trigger") return SchemaEntry::Kind::viewOrTrigger;
  if (!sqlStart) return kind == "index" ? SchemaEntry::Kind::index : SchemaEntry::Kind::disagreeing;
  const SchemaEntry::Kind described = kindOfSql(*sqlStart);
  const bool agrees = kind == "table" ? described == SchemaEntry::Kind::table ||
                                            described == SchemaEntry::Kind::virtualTable
                                      : kind == "index" && described == SchemaEntry::Kind::index;
  return agrees ? described : SchemaEntry::Kind::disagreeing;
}

std::string textOrEmpty(const SQLite::Column& column) {
  return column.isNull() ? std::string() : column.getString();
}

}  // namespace

void distrustSchema(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kUntrustedValueBytes);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kUntrustedStatementBytes);
  sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, kUntrustedExpressionDepth);
  sqlite3_limit(db, SQLITE_LIMIT_COLUMN, kUntrustedColumns);
  // A trigger that got past every check still fails the statement that would fire it.
  sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 0);
}

StoredSchema::StoredSchema(const std::filesystem::path& file, int openFlags)
    : db_(file.string(), openFlags) {
  distrustSchema(db_.getHandle());
  // Entries SQLite cannot parse are passed over instead of failing the read.
  sqlite3_db_config(db_.getHandle(), SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, nullptr);
}

std::vector<SchemaEntry> StoredSchema::entries() {
  // The first statement reads the schema; under this limit each longer entry fails at once. An
  // entry that fails may fail that statement too (the schema counts as read all the same), so
  // its outcome is left to the next ones.
  sqlite3_limit(db_.getHandle(), SQLITE_LIMIT_SQL_LENGTH, kStoredSchemaStatementBytes);
  sqlite3_exec(db_.getHandle(), "SELECT 0 FROM sqlite_schema LIMIT 0", nullptr, nullptr, nullptr);
  sqlite3_limit(db_.getHandle(), SQLITE_LIMIT_SQL_LENGTH, kUntrustedStatementBytes);
  SQLite::Statement rows(db_, "SELECT rowid FROM sqlite_schema");
  // One entry at a time: SQLite reads no column of an entry past the value bound, so such an
  // entry fails its own read only, nameless.
  SQLite::Statement describe(
      db_, strformat("SELECT type, name, tbl_name, substr(sql, 1, %d), length(CAST(sql AS BLOB)) "
                     "FROM sqlite_schema WHERE rowid = ?",
                     kSqlStartChars));
  std::vector<SchemaEntry> found;
  while (rows.executeStep()) {
    SchemaEntry entry;
    entry.rowid = rows.getColumn(0).getInt64();
    describe.bind(1, static_cast<int64_t>(entry.rowid));
    try {
      describe.executeStep();
      const SQLite::Column start = describe.getColumn(3);
      entry.kind = classify(textOrEmpty(describe.getColumn(0)),
                            start.isNull() ? std::nullopt : std::optional(start.getString()));
      entry.name = textOrEmpty(describe.getColumn(1));
      entry.table = textOrEmpty(describe.getColumn(2));
      entry.sqlBytes = describe.getColumn(4).getInt64();
    } catch (const SQLite::Exception& error) {
      if (error.getErrorCode() != SQLITE_TOOBIG) throw;
      entry.sqlBytes = int64_t{kUntrustedValueBytes} + 1;
    }
    describe.tryReset();  // a failed read is taken above; reset would throw it again
    found.push_back(std::move(entry));
  }
  return found;
}

void StoredSchema::remove(const std::vector<int64_t>& rowids) {
  SQLite::Transaction transaction(db_);
  const int version = db_.execAndGet("PRAGMA schema_version").getInt();
  SQLite::Statement remove(db_, "DELETE FROM sqlite_schema WHERE rowid = ?");
  for (const int64_t rowid : rowids) {
    remove.bind(1, static_cast<int64_t>(rowid));
    remove.exec();
    remove.reset();
  }
  db_.exec("PRAGMA schema_version = " + std::to_string(version + 1));
  transaction.commit();
}

void requireParsableSchema(const std::vector<SchemaEntry>& parsed) {
  int64_t bytes = 0;
  for (const SchemaEntry& entry : parsed) {
    const std::string name = printableName(entry.name);
    if (entry.sqlBytes > kUntrustedValueBytes) {
      throw UntrustedSchemaError(
          strformat("an entry of the metrics snapshot's schema is larger than %d bytes",
                    kUntrustedValueBytes));
    }
    if (entry.sqlBytes > kUntrustedStatementBytes) {
      throw UntrustedSchemaError(
          strformat("an entry of the metrics snapshot's schema holds more than %d bytes of SQL: %s",
                    kUntrustedStatementBytes, name.c_str()));
    }
    if (entry.kind == SchemaEntry::Kind::disagreeing) {
      throw UntrustedSchemaError(
          "an entry of the metrics snapshot's schema is not what its type says: " + name);
    }
    if (entry.kind == SchemaEntry::Kind::virtualTable) {
      throw UntrustedSchemaError("the metrics snapshot holds a virtual table: " + name);
    }
    bytes += entry.sqlBytes;
  }
  if (bytes > kUntrustedSchemaBytes ||
      static_cast<int64_t>(parsed.size()) > kUntrustedSchemaEntries) {
    throw UntrustedSchemaError(
        strformat("the metrics snapshot's schema is larger than %lld entries or %lld bytes",
                  static_cast<long long>(kUntrustedSchemaEntries),
                  static_cast<long long>(kUntrustedSchemaBytes)));
  }
}

std::optional<std::string> computedColumn(SQLite::Database& db, const std::string& table) {
  SQLite::Statement query(db, "SELECT name FROM pragma_table_xinfo(?) WHERE hidden <> 0");
  query.bind(1, table);
  if (!query.executeStep()) return std::nullopt;
  return query.getColumn(0).getString();
}

}  // namespace tarnwell
