#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/store/connection_pool.h"

namespace tarnwell {

// A schema step that failed; carries SQLite's result codes so the opener can tell damage from
// a busy or locked file.
class MigrationError : public std::runtime_error {
 public:
  MigrationError(std::string stepId, const std::string& description, int resultCode,
                 int extendedResultCode);
  [[nodiscard]] const std::string& stepId() const { return stepId_; }
  [[nodiscard]] int resultCode() const { return resultCode_; }
  [[nodiscard]] int extendedResultCode() const { return extendedResultCode_; }

 private:
  std::string stepId_;
  int resultCode_;
  int extendedResultCode_;
};

// Named schema steps applied once each, in registration order, recorded in schema_migrations.
// Each step is checked and applied in one write transaction (waiting out the busy timeout), so
// programs that open the same file at once apply it once between them.
class Migrator {
 public:
  static constexpr const char* kBookkeepingTable = "schema_migrations";
  static constexpr const char* kBookkeepingColumns = "(identifier TEXT NOT NULL PRIMARY KEY)";

  // A table that a step's first statement creates without IF NOT EXISTS.
  struct CreatedTable {
    std::string name;
    std::vector<std::string> columns;  // in order; the first is the primary key
  };

  // When `created` is given and that table is already there in exactly that shape (made by a
  // build that recorded no step), the first statement is skipped and the rest of the step runs;
  // a table of another shape still fails the step.
  void registerStep(std::string id, std::vector<std::string> statements,
                    std::optional<CreatedTable> created = std::nullopt);

  // Throws SQLite::Exception when the bookkeeping table cannot be read or created, and
  // MigrationError when a step fails (that step is rolled back; later steps are not tried).
  void migrate(ConnectionPool& pool) const;

 private:
  struct Step {
    std::string id;
    std::vector<std::string> statements;
    std::optional<CreatedTable> created;
  };
  static void apply(SQLite::Database& db, const Step& step);

  std::vector<Step> steps_;
};

}  // namespace tarnwell
