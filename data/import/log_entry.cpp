/*
 * Maps LogEntry to and from the log_entries table. The insert text is built once per conflict mode
 * from kColumns, and bind fills its 21 placeholders in the same order, so a column added to one
 * must go into the other at the same position. fromRow works the other way and looks columns up by
 * name. Any SELECT that includes a numeric timestamp can therefore be read, whatever its column
 * order or subset.
 */
#include "data/import/log_entry.h"

#include <sqlite3.h>

#include <array>
#include <stdexcept>
#include <string_view>

namespace tarnwell {
namespace {

// Column order of every insert; id first so an empty id lets SQLite choose the row id.
constexpr std::array<const char*, 21> kColumns = {"id",
                                                  "timestamp",
                                                  "request_id",
                                                  "process_id",
                                                  "thread_id",
                                                  "event_type",
                                                  "url",
                                                  "client_ip",
                                                  "client_port",
                                                  "server_ip",
                                                  "server_port",
                                                  "bytes_transferred",
                                                  "response_code",
                                                  "user_agent",
                                                  "device_model",
                                                  "os_version",
                                                  "asset_namespace",
                                                  "cache_status",
                                                  "client_type",
                                                  "patch_number",
                                                  "raw_message"};

// For verb "INSERT" this yields "INSERT INTO log_entries (id, timestamp, …) VALUES (?, ?, …)",
// with one placeholder per column, 21 in all.
std::string buildInsertSql(std::string_view verb) {
  std::string sql(verb);
  sql += " INTO log_entries (";
  std::string values;
  for (size_t i = 0; i < kColumns.size(); ++i) {
    sql += i ? ", " : "";
    sql += kColumns[i];
    values += i ? ", ?" : "?";
  }
  return sql + ") VALUES (" + values + ")";
}

// bindNoCopy makes SQLite read the string in place, so the entry must stay alive while the
// statement runs. An empty optional binds NULL.
void bindText(SQLite::Statement& insert, int index, const std::optional<std::string>& value) {
  if (value) {
    insert.bindNoCopy(index, *value);
  } else {
    insert.bind(index);
  }
}

void bindInteger(SQLite::Statement& insert, int index, const std::optional<int64_t>& value) {
  if (value) {
    insert.bind(index, static_cast<int64_t>(*value));
  } else {
    insert.bind(index);
  }
}

class RowReader {
 public:
  explicit RowReader(SQLite::Statement& query) : query_(query) {}

  // Searches linearly by name on every call. It answers nullopt both for a missing column and for
  // SQL NULL, so callers cannot tell the two apart.
  [[nodiscard]] std::optional<SQLite::Column> column(const char* name) const {
    for (int i = 0; i < query_.getColumnCount(); ++i) {
      if (std::string_view(query_.getColumnName(i)) == name) {
        SQLite::Column column = query_.getColumn(i);
        if (column.isNull()) return std::nullopt;
        return column;
      }
    }
    return std::nullopt;
  }

  [[nodiscard]] std::optional<std::string> text(const char* name) const {
    auto value = column(name);
    if (!value) return std::nullopt;
    return value->getString();
  }

  [[nodiscard]] std::optional<int64_t> integer(const char* name) const {
    auto value = column(name);
    if (!value) return std::nullopt;
    return value->getInt64();
  }

 private:
  SQLite::Statement& query_;
};

}  // namespace

LogEntry LogEntry::fromRow(SQLite::Statement& query) {
  const RowReader row(query);
  const auto time = row.column("timestamp");
  // The timestamp is the one required column. A TEXT or BLOB value is rejected rather than
  // converted, while an integer is widened to double.
  if (!time || (time->getType() != SQLITE_INTEGER && time->getType() != SQLITE_FLOAT)) {
    throw std::runtime_error("log_entries row without a numeric timestamp");
  }
  LogEntry entry;
  entry.id = row.integer("id");
  entry.timestamp = time->getDouble();
  entry.requestId = row.text("request_id");
  entry.processId = row.integer("process_id");
  entry.threadId = row.integer("thread_id");
  entry.eventType = row.text("event_type");
  entry.url = row.text("url");
  entry.clientIp = row.text("client_ip");
  entry.clientPort = row.integer("client_port");
  entry.serverIp = row.text("server_ip");
  entry.serverPort = row.integer("server_port");
  entry.bytesTransferred = row.integer("bytes_transferred");
  entry.responseCode = row.integer("response_code");
  entry.userAgent = row.text("user_agent");
  entry.deviceModel = row.text("device_model");
  entry.osVersion = row.text("os_version");
  entry.assetNamespace = row.text("asset_namespace");
  entry.cacheStatus = row.text("cache_status");
  entry.clientType = row.text("client_type");
  entry.patchNumber = row.text("patch_number");
  entry.rawMessage = row.text("raw_message");
  return entry;
}

const std::string& LogEntry::insertSql(Conflict conflict) {
  // Function-local statics build each string once, on first use, and keep it for the program's
  // life, so the returned reference stays valid.
  static const std::string plain = buildInsertSql("INSERT");
  static const std::string ignore = buildInsertSql("INSERT OR IGNORE");
  return conflict == Conflict::ignore ? ignore : plain;
}

// Indexes are 1-based and follow kColumns: 1 is id, 2 is timestamp and 21 is raw_message.
void LogEntry::bind(SQLite::Statement& insert) const {
  bindInteger(insert, 1, id);
  insert.bind(2, timestamp);
  bindText(insert, 3, requestId);
  bindInteger(insert, 4, processId);
  bindInteger(insert, 5, threadId);
  bindText(insert, 6, eventType);
  bindText(insert, 7, url);
  bindText(insert, 8, clientIp);
  bindInteger(insert, 9, clientPort);
  bindText(insert, 10, serverIp);
  bindInteger(insert, 11, serverPort);
  bindInteger(insert, 12, bytesTransferred);
  bindInteger(insert, 13, responseCode);
  bindText(insert, 14, userAgent);
  bindText(insert, 15, deviceModel);
  bindText(insert, 16, osVersion);
  bindText(insert, 17, assetNamespace);
  bindText(insert, 18, cacheStatus);
  bindText(insert, 19, clientType);
  bindText(insert, 20, patchNumber);
  bindText(insert, 21, rawMessage);
}

int LogEntry::insert(SQLite::Database& db, Conflict conflict) const {
  // Prepares a fresh statement on every call, whereas insertLogBatch prepares once and rebinds for
  // each entry of a batch.
  SQLite::Statement statement(db, insertSql(conflict));
  bind(statement);
  return statement.exec();
}

}  // namespace tarnwell
