#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace tarnwell {

// What SQLite may spend on a database file from outside (a metrics snapshot). The caching
// service's own store, a few kilobytes of schema over rows of numbers, fits many times over.
inline constexpr int kUntrustedValueBytes = 4 << 20;
// One statement, and so one entry of the file's schema, parsed at each open.
inline constexpr int kUntrustedStatementBytes = 100'000;
inline constexpr int kUntrustedExpressionDepth = 250;
inline constexpr int kUntrustedColumns = 500;
// All the entries SQLite parses at each open of the file, together.
inline constexpr int64_t kUntrustedSchemaBytes = 256 << 10;
inline constexpr int64_t kUntrustedSchemaEntries = 1000;

// The file's schema is beyond what this system opens; what() names the entry or the bound.
class UntrustedSchemaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes a new connection to a file from outside trust nothing of its schema (no function or
// virtual table a schema names runs unless harmless, no trigger fires) and bounds its values and
// statements as above. Call before the connection's first statement: the schema is parsed then.
void distrustSchema(sqlite3* db);

// An entry of a schema table as stored, classed by its type and the start of its SQL: SQLite
// builds the object its SQL describes, whatever the type says.
struct SchemaEntry {
  enum class Kind { table, index, viewOrTrigger, virtualTable, disagreeing };
  int64_t rowid = 0;
  Kind kind = Kind::disagreeing;
  std::string name;
  std::string table;
  int64_t sqlBytes = 0;  // past kUntrustedValueBytes, nameless, when too long to read
};

// A distrusted connection that reads and edits a file's schema table as stored, without SQLite
// building the objects its entries describe: only entries shorter than the schema table's own
// definition are parsed, so a huge or numerous schema costs about reading it.
class StoredSchema {
 public:
  StoredSchema(const std::filesystem::path& file, int openFlags);
  [[nodiscard]] SQLite::Database& database() { return db_; }
  [[nodiscard]] std::vector<SchemaEntry> entries();
  // Deletes these entries in one transaction; the next connection reads the schema anew.
  void remove(const std::vector<int64_t>& rowids);

 private:
  SQLite::Database db_;
};

// Throws UntrustedSchemaError when one of the entries that every open will parse is not what its
// type says, is a virtual table, or when they are past the bounds above, by name.
void requireParsableSchema(const std::vector<SchemaEntry>& parsed);

// The first computed (generated) or hidden column of `table`, which a read would evaluate.
[[nodiscard]] std::optional<std::string> computedColumn(SQLite::Database& db,
                                                        const std::string& table);

}  // namespace tarnwell
