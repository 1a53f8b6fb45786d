#include "bench/kept_rows_sql.h"

#include <charconv>

namespace tarnwell::bench {

namespace {

constexpr int64_t kRowsPerTransaction = 5000;

void appendText(std::string& out, const std::optional<std::string>& text) {
  if (!text) {
    out += "NULL";
    return;
  }
  out += '\'';
  for (const char c : *text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

void appendInteger(std::string& out, const std::optional<int64_t>& value) {
  if (value) {
    appendNumber(out, *value);
  } else {
    out += "NULL";
  }
}

void appendReal(std::string& out, double value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

KeptRowSqlWriter::KeptRowSqlWriter(const std::filesystem::path& path) : file_(path) {
  file_.buffer() += "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\nBEGIN;\n";
}

void KeptRowSqlWriter::write(const KeptRow& row) {
  std::string& out = file_.buffer();
  out +=
      "INSERT OR IGNORE INTO log_entries (timestamp, request_id, process_id, thread_id, "
      "event_type, url, client_ip, client_port, server_ip, server_port, bytes_transferred, "
      "response_code, user_agent, device_model, os_version, asset_namespace, cache_status, "
      "client_type, patch_number, raw_message) VALUES (";
  appendReal(out, row.timestamp);
  out += ',';
  appendText(out, row.requestId);
  out += ',';
  appendNumber(out, row.processId);
  out += ',';
  appendNumber(out, row.threadId);
  out += ',';
  appendText(out, row.eventType);
  out += ',';
  appendText(out, row.url);
  out += ',';
  appendText(out, row.clientIp);
  out += ',';
  appendInteger(out, row.clientPort);
  out += ",NULL,NULL,";
  appendNumber(out, row.bytesTransferred);
  out += ',';
  appendInteger(out, row.responseCode);
  out += ',';
  appendText(out, row.userAgent);
  out += ',';
  appendText(out, row.deviceModel);
  out += ',';
  appendText(out, row.osVersion);
  out += ',';
  appendText(out, row.assetNamespace);
  out += ',';
  appendText(out, row.cacheStatus);
  out += ',';
  appendText(out, row.clientType);
  out += ",NULL,";
  appendText(out, row.rawMessage);
  out += ");\n";
  if (++rowsInTransaction_ == kRowsPerTransaction) {
    out += "COMMIT;\nBEGIN;\n";
    rowsInTransaction_ = 0;
  }
  file_.flushIfFull();
}

void KeptRowSqlWriter::finish() {
  file_.buffer() += "COMMIT;\n";
  file_.close();
}

}  // namespace tarnwell::bench
