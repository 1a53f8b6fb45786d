#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/device_catalog.h"
#include "bench/log_time_line.h"
#include "bench/random_source.h"

namespace tarnwell::bench {

// What kind of message a generated line holds; each kind takes its own path in the parser.
enum class MessageForm {
  extendedRequest,    // "#id Received GET request from a.b.c.d:port [agent] for url"
  simpleRequest,      // "#id Received GET request by \"agent\" for url"
  unmatchedReceived,  // "Received" in a message that fits neither request form
  response,           // "#id ... response code = N, file length = N"
  cacheHit,           // "#id Asset id ... cached length N"
  trafficSummary,     // "N unit returned to clients"
  outgoingRequest,    // "#id Issuing outgoing ... URL https://..."
  irrelevant,         // none of the four import keywords
};

// The log_entries row the importer stores for a kept entry: the parser's fields, completed with
// the details of the request's earlier received-request line.
struct KeptRow {
  double timestamp = 0;  // seconds since 2001-01-01 UTC
  std::string requestId;
  int64_t processId = 0;
  int64_t threadId = 0;
  std::string eventType;  // "response" or "cache_hit"
  std::optional<std::string> url;
  std::optional<std::string> clientIp;
  std::optional<int64_t> clientPort;
  int64_t bytesTransferred = 0;
  std::optional<int> responseCode;
  std::optional<std::string> userAgent;
  std::optional<std::string> deviceModel;
  std::optional<std::string> osVersion;
  std::optional<std::string> assetNamespace;
  std::optional<std::string> cacheStatus;
  std::optional<std::string> clientType;
  std::string rawMessage;
};

// One exported log entry; the strings are reused from line to line.
struct GeneratedLine {
  int64_t unixMicros = 0;
  std::string timestamp;  // as the log tool writes it
  int64_t processId = 0;
  int64_t threadId = 0;
  std::string_view category;
  std::string_view messageType;
  std::string message;
  MessageForm form = MessageForm::irrelevant;
  std::optional<KeptRow> kept;  // set when the importer keeps this entry
};

struct LogGeneratorOptions {
  int64_t lines = 50000;
  int days = 30;
  uint64_t seed = 1;
  std::chrono::system_clock::time_point end = std::chrono::system_clock::now();
  // Share of lines that carry one of the import keywords; the rest never reach the parser.
  double relevantShare = 1.0 / 3;
  int utcOffsetMinutes = 60;
  size_t devices = 60;
};

// Produces the lines of one export in time order. Requests interleave as on a busy cache: a
// received-request line, for a miss an outgoing request, then a cache hit and/or a response.
// The same options always give the same lines.
class LogGenerator {
 public:
  explicit LogGenerator(const LogGeneratorOptions& options);
  ~LogGenerator();
  LogGenerator(const LogGenerator&) = delete;
  LogGenerator& operator=(const LogGenerator&) = delete;

  [[nodiscard]] bool done() const { return produced_ >= options_.lines; }
  // The next line; valid until the following call.
  const GeneratedLine& next();

 private:
  struct Request;

  void beginMessage(MessageForm form, std::string_view category, std::string_view messageType,
                    const std::string& requestId);
  void emitKeywordLine();
  void emitOtherLine();
  void startRequest();
  void advance(size_t index);
  void emitReceived(Request& request);
  void emitOutgoing(Request& request);
  void emitCacheHit(Request& request);
  void emitResponse(Request& request);
  void emitTrafficSummary();
  void emitUnmatchedReceived();
  void emitFiller();
  void keep(const Request& request, std::string_view eventType, std::optional<int> code);
  void nextProcess();

  LogGeneratorOptions options_;
  RandomSource random_;
  LogTimeLine timeLine_;
  std::vector<Device> devices_;
  std::vector<std::unique_ptr<Request>> open_;
  GeneratedLine line_;
  int64_t produced_ = 0;
  uint64_t requestCounter_ = 0;
  int64_t processId_ = 0;
  int64_t lastRestartMicros_ = 0;
};

}  // namespace tarnwell::bench
