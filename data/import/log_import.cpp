/*
 * Imports one log export into the store: importLogExport sniffs the head to choose line-delimited
 * or array reading and feeds parsed entries to a LogImportSession in file order. The session sorts
 * each entry with roleOf, keeps received-request details by request id, completes finished
 * transfers from them, batches those for LogBatchWriter and drops the rest. A failed batch
 * surfaces as BatchWriteError, rethrown with the records read before it.
 */
#include "data/import/log_import.h"

#include <system_error>

#include "data/import/import_result.h"
#include "data/import/log_export_reader.h"
#include "data/import/log_parser.h"
#include "data/import/ndjson_pipeline.h"
#include "platform/byte_count_format.h"
#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "DataImporter";
// Largest byte count roleOf accepts, 100 × 2^30 bytes; a transfer above it, or below 1, is
// dropped.
constexpr int64_t kMaxTransferBytes = int64_t{100} * 1073741824;

// Copies the stored value only into an empty field, so whatever the entry carries itself wins.
template <class T>
void fillEmpty(std::optional<T>& field, const std::optional<T>& stored) {
  if (!field && stored) field = stored;
}

}  // namespace

LogImportSession::LogImportSession(ConnectionPool& pool, size_t batchSize)
    : batchSize_(batchSize), writer_(pool) {
  batch_.reserve(batchSize_);
}

// The request test comes first, so request details need no byte count. Otherwise, with an id and
// 4096 bytes, a cache_hit is kept, a response with code 206 is kept, and one with 404 or no code
// is dropped.
LogImportSession::Role LogImportSession::roleOf(const LogEntry& entry) {
  if (entry.eventType == "request_received" && entry.requestId) return Role::requestDetails;
  if (!entry.requestId || !entry.bytesTransferred || *entry.bytesTransferred < 1 ||
      *entry.bytesTransferred > kMaxTransferBytes) {
    return Role::dropped;
  }
  if (entry.eventType == "cache_hit") return Role::finishedTransfer;
  const bool finished =
      entry.responseCode &&
      (*entry.responseCode == 200 || *entry.responseCode == 206 || *entry.responseCode == 304);
  return finished ? Role::finishedTransfer : Role::dropped;
}

void LogImportSession::add(LogEntry&& entry) {
  // Every entry widens the span, dropped ones included; the parse workers do the same for
  // addPrepared's span.
  span_.include(entry.timestamp);
  const Role role = roleOf(entry);
  accept(std::move(entry), role);
}

void LogImportSession::addPrepared(std::vector<LogEntry>& entries, const TimeSpan& span) {
  span_.merge(span);
  for (LogEntry& entry : entries) {
    const Role role = roleOf(entry);
    accept(std::move(entry), role);
  }
}

void LogImportSession::accept(LogEntry&& entry, Role role) {
  if (role == Role::requestDetails) {
    // A later request with the same id replaces the earlier details; intern moves the client
    // fields out of the entry before the URL is moved.
    requests_[*entry.requestId] =
        RequestMetadata{intern(entry), entry.clientPort, std::move(entry.url)};
    return;
  }
  if (role == Role::dropped) return;
  // Completion runs before the entry joins the batch, so the stored row carries the filled fields.
  complete(entry);
  batch_.push_back(std::move(entry));
  if (batch_.size() >= batchSize_) flush();
}

size_t LogImportSession::ClientHash::operator()(const Client& client) const {
  const std::hash<std::optional<std::string>> hash;
  // Folds the five fields in a fixed order, seed × 31 + hash, so clients equal under the defaulted
  // == hash alike.
  size_t seed = 0;
  for (const auto* text : {&client.deviceModel, &client.clientIp, &client.userAgent,
                           &client.clientType, &client.osVersion}) {
    seed = seed * 31 + hash(*text);
  }
  return seed;
}

const LogImportSession::Client* LogImportSession::intern(LogEntry& entry) {
  // insert answers the element already stored when an equal client exists, so one client's
  // requests share a node whose address survives rehashing.
  return &*clients_
               .insert(Client{std::move(entry.deviceModel), std::move(entry.clientIp),
                              std::move(entry.userAgent), std::move(entry.clientType),
                              std::move(entry.osVersion)})
               .first;
}

void LogImportSession::complete(LogEntry& entry) const {
  // Only entries with an id reach here, as roleOf drops the rest; details help only when they came
  // earlier in the file.
  const auto found = requests_.find(*entry.requestId);
  if (found == requests_.end()) return;
  const RequestMetadata& stored = found->second;
  fillEmpty(entry.deviceModel, stored.client->deviceModel);
  fillEmpty(entry.clientIp, stored.client->clientIp);
  fillEmpty(entry.clientPort, stored.clientPort);
  fillEmpty(entry.userAgent, stored.client->userAgent);
  fillEmpty(entry.clientType, stored.client->clientType);
  fillEmpty(entry.osVersion, stored.client->osVersion);
  fillEmpty(entry.url, stored.url);
}

void LogImportSession::flush() {
  // batch_ takes whatever vector submit hands back and is re-reserved, so the next batch fills
  // without growing.
  batch_ = writer_.submit(std::move(batch_));
  batch_.reserve(batchSize_);
  // The file has lost rows: reading on would change nothing.
  if (writer_.failure()) failWith(writer_.finish());
  // Every later entry with a stored id is a duplicate, so its details can change nothing.
  for (const std::string& id : writer_.takeStoredIds()) requests_.erase(id);
}

void LogImportSession::failWith(const BatchResult& written) {
  throw BatchWriteError(*written.failure, written.inserted);
}

LogImportResult LogImportSession::finish(int64_t processed) {
  if (!batch_.empty()) flush();
  const BatchResult written = writer_.finish();
  if (written.failure) failWith(written);
  result_.added = written.inserted;
  result_.skipped = written.skipped;
  result_.processed = processed;
  result_.dateRangeStart = span_.start;
  result_.dateRangeEnd = span_.end;
  return result_;
}

LogImportResult importLogFile(const std::filesystem::path& path, ConnectionPool& pool,
                              size_t batchSize) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) throw ImportError::fileNotFound(path.string());
  return importLogExport(LogExportSource::file(path), pool, batchSize);
}

LogImportResult importLogExport(const LogExportSource& source, ConnectionPool& pool,
                                size_t batchSize) {
  Log::info(kCategory, strformat("Reading log file: %s (%s)", source.name.c_str(),
                                 formatFileSize(source.size).c_str()));
  LogImportSession session(pool, batchSize);
  std::unique_ptr<ByteSource> input = source.open();
  // For line-delimited reading PrefixedSource hands the head back first, so a source that cannot
  // be reopened loses nothing.
  std::string head = readHead(*input);
  const bool ndjson = isNdjsonHead(head);
  // Records handed to the session so far, for a failure's account.
  int64_t read = 0;
  int64_t processed = 0;
  try {
    processed =
        ndjson ? parseNdjsonInOrder(
                     std::make_unique<PrefixedSource>(std::move(head), std::move(input)),
                     [](RawLogEntry&& raw, ParsedBlock& block) {
                       // Parsing and the keep test run on the workers; only entries that matter
                       // travel on.
                       LogEntry entry = LogParser::parse(raw);
                       block.span.include(entry.timestamp);
                       if (LogImportSession::roleOf(entry) != LogImportSession::Role::dropped) {
                         block.entries.push_back(std::move(entry));
                       }
                     },
                     [&session, &read](ParsedBlock& block) {
                       read += block.records;
                       session.addPrepared(block.entries, block.span);
                     })
               : readJsonArray(source, [&session, &read](RawLogEntry&& raw) {
                   ++read;
                   session.add(LogParser::parse(raw));
                 });
  } catch (const BatchWriteError& failure) {
    // The session knows only the rows stored; the rethrow adds how many records had reached it.
    throw BatchWriteError(failure.what(), failure.rowsStored(), read);
  }
  Log::info(kCategory, strformat("Parsed %ld raw log entries (%s)", static_cast<long>(processed),
                                 ndjson ? "ndjson" : "json"));
  try {
    return session.finish(processed);
  } catch (const BatchWriteError& failure) {
    throw BatchWriteError(failure.what(), failure.rowsStored(), processed);
  }
}

}  // namespace tarnwell
