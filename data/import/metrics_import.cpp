/*
 * Copies the ZMETRIC rows of an outside SQLite snapshot into the metrics store. importMetricsFile
 * opens the source read-only and asks readStart for a cut-off: none for a whole copy, otherwise
 * the newest stored row minus an overlap, or 90 days before now. Inside one deferred read
 * transaction it checks the schema's bounds, the table's presence and the absence of computed
 * columns, then counts the rows and opens them ordered by creation date. copyRows then matches
 * source columns to destination columns by name and feeds each row to an INSERT OR IGNORE inside a
 * single pool write. Rows refused for their own values are counted, with the first five logged;
 * any other failure becomes ImportError or MetricsWriteError.
 */
#include "data/import/metrics_import.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <strings.h>

#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "data/import/import_result.h"
#include "data/import/row_value_error.h"
#include "data/store/reference_time.h"
#include "data/store/schema.h"
#include "data/store/untrusted_schema.h"
#include "platform/byte_count_format.h"
#include "platform/log.h"
#include "platform/printable_name.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "DataImporter";
// Recent imports re-read five minutes before the newest stored row; rows already stored are then
// ignored and counted as skipped. Example: a newest stored value of 700000000 gives a start of
// 699999700.
constexpr double kOverlapSeconds = 300;
// 90 × 86400 seconds.
constexpr double kFirstImportSeconds = 7776000;  // 90 days
// Only the first five refused rows are logged one by one; the total is logged once after the copy.
constexpr int kLoggedRowErrors = 5;

// Built once from schema::metricColumns, so parameter i+1 is column i in the same order
// sourceIndexes uses. Example: columns A and B give "INSERT OR IGNORE INTO ZMETRIC (A, B) VALUES
// (?, ?)".
const std::string& insertSql() {
  static const std::string sql = [] {
    std::string names;
    std::string marks;
    for (const std::string& column : schema::metricColumns()) {
      names += (names.empty() ? "" : ", ") + column;
      marks += marks.empty() ? "?" : ", ?";
    }
    return "INSERT OR IGNORE INTO ZMETRIC (" + names + ") VALUES (" + marks + ")";
  }();
  return sql;
}

// Where each destination column sits in the source's "SELECT *"; -1 when the source lacks it.
std::vector<int> sourceIndexes(SQLite::Statement& query) {
  std::vector<int> indexes;
  for (const std::string& column : schema::metricColumns()) {
    int found = -1;
    // Names are compared case-insensitively, and the first match wins because the loop stops once
    // found is set.
    for (int i = 0; i < query.getColumnCount() && found < 0; ++i) {
      if (::strcasecmp(query.getColumnName(i), column.c_str()) == 0) found = i;
    }
    indexes.push_back(found);
  }
  return indexes;
}

// Binds the source value with the storage class it has there.
void bindValue(SQLite::Statement& insert, int position, const SQLite::Column& value) {
  // SQLITE_NULL falls to the default case and is bound as NULL.
  switch (value.getType()) {
    case SQLITE_INTEGER:
      insert.bind(position, static_cast<int64_t>(value.getInt64()));
      break;
    case SQLITE_FLOAT:
      insert.bind(position, value.getDouble());
      break;
    case SQLITE_TEXT:
      insert.bind(position, value.getString());
      break;
    case SQLITE_BLOB:
      insert.bind(position, value.getBlob(), value.getBytes());
      break;
    default:
      insert.bind(position);
  }
}

// The earliest ZCREATIONDATE a recent-only import copies; none for a whole copy.
std::optional<double> readStart(const MetricsImportWindow& window, ConnectionPool& metricsPool) {
  if (window.span == MetricsImportWindow::Span::all) return std::nullopt;
  const auto lastStored = metricsPool.read([](SQLite::Database& db) -> std::optional<double> {
    SQLite::Statement query(db, "SELECT MAX(ZCREATIONDATE) FROM ZMETRIC");
    // An empty ZMETRIC gives one row with a NULL MAX, which takes the first-import path.
    if (!query.executeStep() || query.getColumn(0).isNull()) return std::nullopt;
    return query.getColumn(0).getDouble();
  });
  if (lastStored) {
    Log::info(kCategory, strformat("Incremental metrics import from %f (last=%f)",
                                   *lastStored - kOverlapSeconds, *lastStored));
    return *lastStored - kOverlapSeconds;
  }
  Log::info(kCategory, "First metrics import — using 90-day window");
  // window.now is called only here, so a whole copy never reads the clock.
  return toReferenceSeconds(window.now()) - kFirstImportSeconds;
}

void requireMetricTable(SQLite::Database& source) {
  SQLite::Statement tables(source, "SELECT name FROM sqlite_master WHERE type='table'");
  while (tables.executeStep()) {
    // The table name must match exactly; a differently cased name fails the check.
    if (tables.getColumn(0).getString() == "ZMETRIC") return;
  }
  throw ImportError::invalidFormat("No ZMETRIC table — not an Apple Core Data metrics database");
}

// "SELECT *" would evaluate a computed column for every row.
void requirePlainMetricColumns(SQLite::Database& source) {
  if (const auto column = computedColumn(source, "ZMETRIC")) {
    throw ImportError::invalidFormat("ZMETRIC has a computed column: " + printableName(*column));
  }
}

// A snapshot comes from outside: what reading it parses is bounded before SQLite parses it (the
// source connection trusts nothing of its schema either). Its views and triggers never run: the
// connection only reads.
void requireBoundedSchema(const std::filesystem::path& path) {
  try {
    // The schema is read through its own StoredSchema on the path, and its error is turned into
    // invalidFormat so callers see a single error type.
    requireParsableSchema(StoredSchema(path, SQLite::OPEN_READONLY).entries());
  } catch (const UntrustedSchemaError& error) {
    throw ImportError::invalidFormat(error.what());
  }
}

// The source rows of one import, read in ascending ZCREATIONDATE as the copy goes.
class SourceRows {
 public:
  // The count and the row query share where_ and bindStart, so both select the same rows;
  // parameter 1 is bound only when there is a start.
  SourceRows(SQLite::Database& source, std::optional<double> start)
      : source_(source), where_(start ? " WHERE ZCREATIONDATE >= ?" : ""), start_(start) {}

  [[nodiscard]] int64_t count() {
    SQLite::Statement query(source_, "SELECT COUNT(*) FROM ZMETRIC" + where_);
    bindStart(query);
    query.executeStep();
    return query.getColumn(0).getInt64();
  }

  SQLite::Statement open() {
    SQLite::Statement query(source_, "SELECT * FROM ZMETRIC" + where_ + " ORDER BY ZCREATIONDATE");
    bindStart(query);
    return query;
  }

 private:
  void bindStart(SQLite::Statement& query) const {
    if (start_) query.bind(1, *start_);
  }

  SQLite::Database& source_;
  std::string where_;
  std::optional<double> start_;
};

ImportError readFailure(const std::exception& error) {
  return ImportError::parseError(std::string("Failed to read source metrics: ") + error.what());
}

struct CopyCounts {
  int64_t added = 0;
  int64_t skipped = 0;
  int64_t rowErrors = 0;
};

// The rows statement is stepped while the destination write is open. A source read failure becomes
// an ImportError via readFailure. A destination error that isRowValueError rejects is rethrown,
// and importMetricsFile turns it into MetricsWriteError.
CopyCounts copyRows(SQLite::Statement& rows, SQLite::Database& destination) {
  CopyCounts counts;
  SQLite::Statement insert(destination, insertSql());
  const std::vector<int> indexes = sourceIndexes(rows);
  for (;;) {
    try {
      if (!rows.executeStep()) break;
    } catch (const SQLite::Exception& error) {
      throw readFailure(error);
    }
    try {
      for (size_t i = 0; i < indexes.size(); ++i) {
        const int position = static_cast<int>(i) + 1;
        // A destination column the source lacks is bound as NULL.
        if (indexes[i] < 0) {
          insert.bind(position);
        } else {
          bindValue(insert, position, rows.getColumn(indexes[i]));
        }
      }
      // exec reports the rows changed; 0 means OR IGNORE dropped the row on a conflict.
      if (insert.exec() < 1) {
        ++counts.skipped;
      } else {
        ++counts.added;
      }
    } catch (const SQLite::Exception& error) {
      if (!isRowValueError(error)) throw;
      if (++counts.rowErrors <= kLoggedRowErrors) {
        Log::error(kCategory, strformat("Failed to insert metric row: %s", error.what()));
      }
    }
    // Resetting lets the one prepared insert serve every row, and every position is rebound on
    // each pass.
    insert.tryReset();
  }
  return counts;
}

}  // namespace

MetricsImportWindow MetricsImportWindow::all() { return {Span::all, nullptr}; }

MetricsImportWindow MetricsImportWindow::recent(std::function<Instant()> now) {
  return {Span::recent, std::move(now)};
}

MetricsImportResult importMetricsFile(const std::filesystem::path& path,
                                      const MetricsImportWindow& window,
                                      ConnectionPool& metricsPool) {
  std::error_code error;
  // An error while checking existence is treated as a missing file.
  if (!std::filesystem::exists(path, error)) throw ImportError::fileNotFound(path.string());
  // A failed size query is shown as 0.
  const auto size = std::filesystem::file_size(path, error);
  Log::info(kCategory, strformat("Reading metrics database: %s (%s)", path.c_str(),
                                 formatFileSize(error ? 0 : size).c_str()));

  std::optional<SQLite::Database> source;
  try {
    source.emplace(path.string(), SQLite::OPEN_READONLY);
    // The source's schema is marked as untrusted before any statement runs on it.
    distrustSchema(source->getHandle());
  } catch (const std::exception& failure) {
    throw ImportError::invalidFormat(std::string("Cannot open database: ") + failure.what());
  }
  // The newest stored row is read from the pool before the source transaction begins.
  const std::optional<double> start = readStart(window, metricsPool);

  // One snapshot of the source for the count and the rows.
  std::optional<SQLite::Statement> rows;
  MetricsImportResult result;
  try {
    requireBoundedSchema(path);
    source->exec("BEGIN DEFERRED");
    requireMetricTable(*source);
    requirePlainMetricColumns(*source);
    SourceRows reader(*source, start);
    result.processed = reader.count();
    rows.emplace(reader.open());
  } catch (const ImportError&) {
    throw;
  } catch (const std::exception& failure) {
    throw readFailure(failure);
  }
  Log::info(kCategory,
            strformat("Read %ld metrics records from source", static_cast<long>(result.processed)));

  CopyCounts counts;
  try {
    counts = metricsPool.write([&](SQLite::Database& db) { return copyRows(*rows, db); });
  } catch (const ImportError&) {
    throw;
  } catch (const std::exception& failure) {
    throw MetricsWriteError(std::string("Metrics batch write failed: ") + failure.what());
  }
  if (counts.rowErrors > 0) {
    Log::error(kCategory, strformat("Total metric row errors in %s: %ld", path.c_str(),
                                    static_cast<long>(counts.rowErrors)));
  }
  result.added = counts.added;
  result.skipped = counts.skipped;
  result.tableNames = {"ZMETRIC"};
  return result;
}

}  // namespace tarnwell
