#include "data/queries/date_filter.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

namespace tarnwell {

DateFilter buildDateFilter(const std::string& column, std::optional<Instant> from,
                           std::optional<Instant> to) {
  std::vector<std::string> conditions;
  DateFilter filter;
  if (from) {
    conditions.push_back(column + " >= ?");
    filter.arguments.push_back(toReferenceSeconds(*from));
  }
  if (to) {
    conditions.push_back(column + " < ?");
    filter.arguments.push_back(toReferenceSeconds(*to));
  }
  for (size_t i = 0; i < conditions.size(); ++i) {
    filter.whereClause += (i == 0 ? "WHERE " : " AND ") + conditions[i];
  }
  return filter;
}

void bindDateFilter(SQLite::Statement& statement, const DateFilter& filter) {
  for (size_t i = 0; i < filter.arguments.size(); ++i) {
    statement.bind(static_cast<int>(i + 1), filter.arguments[i]);
  }
}

DateRange readDateRange(SQLite::Database& db, const std::string& table, const std::string& column) {
  const std::string valid = " FROM " + table + " WHERE " + column + " > ? AND " + column + " < ?)";
  SQLite::Statement query(db, "SELECT (SELECT MIN(" + column + ")" + valid + " as earliest, " +
                                  "(SELECT MAX(" + column + ")" + valid + " as latest");
  for (const int first : {1, 3}) {
    query.bind(first, kEarliestStoredSeconds);
    query.bind(first + 1, kLatestStoredSeconds);
  }
  DateRange range;
  if (!query.executeStep()) return range;
  const auto earliest = query.getColumn("earliest");
  const auto latest = query.getColumn("latest");
  if (!earliest.isNull()) range.earliest = storedInstant(earliest.getDouble());
  if (!latest.isNull()) range.latest = storedInstant(latest.getDouble());
  return range;
}

}  // namespace tarnwell
