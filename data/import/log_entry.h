#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwell {

// One row of log_entries. Times are seconds since 2001-01-01 UTC.
struct LogEntry {
  enum class Conflict { abort, ignore };

  std::optional<int64_t> id;
  double timestamp = 0;
  std::optional<std::string> requestId;
  std::optional<int64_t> processId;
  std::optional<int64_t> threadId;
  std::optional<std::string> eventType;
  std::optional<std::string> url;
  std::optional<std::string> clientIp;
  std::optional<int64_t> clientPort;
  std::optional<std::string> serverIp;
  std::optional<int64_t> serverPort;
  std::optional<int64_t> bytesTransferred;
  std::optional<int64_t> responseCode;
  std::optional<std::string> userAgent;
  std::optional<std::string> deviceModel;
  std::optional<std::string> osVersion;
  std::optional<std::string> assetNamespace;
  std::optional<std::string> cacheStatus;
  std::optional<std::string> clientType;
  std::optional<std::string> patchNumber;
  std::optional<std::string> rawMessage;

  // Reads the current row of `query` by column name. Throws std::runtime_error when the row has no
  // numeric timestamp; every other column may be NULL or absent.
  [[nodiscard]] static LogEntry fromRow(SQLite::Statement& query);

  // "INSERT [OR IGNORE] INTO log_entries (...) VALUES (...)" over every column.
  [[nodiscard]] static const std::string& insertSql(Conflict conflict);

  // Binds every field to a statement prepared from insertSql(); empty fields bind NULL.
  void bind(SQLite::Statement& insert) const;

  // Inserts this entry; answers the number of rows changed (0 when IGNORE dropped it).
  int insert(SQLite::Database& db, Conflict conflict) const;

  bool operator==(const LogEntry&) const = default;
};

}  // namespace tarnwell
