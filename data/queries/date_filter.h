#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/store/reference_time.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace tarnwell {

// A half-open time window as SQL: "WHERE column >= ? AND column < ?" with the bounds present,
// bound as reference seconds; the empty text when neither bound is given.
struct DateFilter {
  std::string whereClause;
  std::vector<double> arguments;
};

[[nodiscard]] DateFilter buildDateFilter(const std::string& column, std::optional<Instant> from,
                                         std::optional<Instant> to);

// Binds the filter's arguments from parameter 1 on.
void bindDateFilter(SQLite::Statement& statement, const DateFilter& filter);

// The first and last stored time, each absent when NULL or when the table is empty.
struct DateRange {
  std::optional<Instant> earliest;
  std::optional<Instant> latest;
  bool operator==(const DateRange&) const = default;
};

// The least and greatest `column` of `table` (reference seconds). Damaged values that no instant
// can hold are passed over, so one bad row cannot move the range by centuries. Each end reads one
// end of the column's index.
[[nodiscard]] DateRange readDateRange(SQLite::Database& db, const std::string& table,
                                      const std::string& column);

}  // namespace tarnwell
