/*
 * Writes each generated line as one JSON object shaped like the system log tool's export, either
 * one object per line or all of them inside one array. writeLogExport runs a LogGenerator to the
 * end and counts lines, keyword lines and kept rows. The writer has its own random source, so the
 * ids, offsets and mach timestamps it adds never shift the generator's lines. finish must run
 * last.
 */
#include "bench/log_export_writer.h"

#include "bench/kept_rows_sql.h"
#include "data/import/json_text.h"

namespace tarnwell::bench {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Builds 32 uppercase hex digits, with a dash before digits 8, 12, 16 and 20, which gives groups
// of 8-4-4-4-12.
std::string randomUuid(RandomSource& random) {
  std::string text;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
    text += kHex[random.below(16)];
  }
  return text;
}

}  // namespace

LogExportWriter::LogExportWriter(const std::filesystem::path& path, ExportFormat format,
                                 uint64_t seed)
    : file_(path), format_(format), random_(seed ^ 0x6c6f67ULL) {
  // Both UUIDs are drawn once, so every object in an export repeats the same image and boot UUIDs.
  imageUuid_ = randomUuid(random_);
  bootUuid_ = randomUuid(random_);
  machTimestamp_ = random_.between(1000000000, 9000000000);
  if (format_ == ExportFormat::jsonArray) file_.buffer() += "[";
}

void LogExportWriter::write(const GeneratedLine& line) {
  std::string& out = file_.buffer();
  // The first object follows the opening bracket after a bare newline, and each later one after a
  // comma, so the array never ends with a trailing comma.
  if (format_ == ExportFormat::jsonArray) out += first_ ? "\n" : ",\n";
  first_ = false;
  // Each line adds at least 1000, so machTimestamp rises strictly through the export.
  machTimestamp_ += random_.between(1000, 90000000);
  out += "{\"traceID\":";
  // Shifting a 64-bit draw right by 12 leaves at most 52 bits, so the id stays below 2^53 and
  // reads back exactly as a double.
  appendNumber(out, static_cast<int64_t>(random_.next() >> 12));
  out += ",\"eventMessage\":\"";
  appendJsonEscaped(out, line.message, SlashEscape::escape);
  out +=
      "\",\"eventType\":\"logEvent\",\"source\":null,\"formatString\":\"%{public}s\","
      "\"activityIdentifier\":";
  appendNumber(out, random_.chance(0.5) ? 0 : random_.between(100000, 9999999));
  out += ",\"subsystem\":\"com.apple.AssetCache\",\"category\":\"";
  out += line.category;
  out += "\",\"threadID\":";
  appendNumber(out, line.threadId);
  out += ",\"senderImageUUID\":\"";
  out += imageUuid_;
  out += "\",\"backtrace\":{\"frames\":[{\"imageOffset\":";
  appendNumber(out, random_.between(4096, 900000));
  out += ",\"imageUUID\":\"";
  out += imageUuid_;
  out += "\"}]},\"bootUUID\":\"";
  out += bootUuid_;
  out +=
      "\",\"processImagePath\":\"\\/usr\\/libexec\\/AssetCache\\/AssetCache\","
      "\"senderImagePath\":\"\\/usr\\/libexec\\/AssetCache\\/AssetCache\",\"timestamp\":\"";
  out += line.timestamp;
  out += "\",\"machTimestamp\":";
  appendNumber(out, machTimestamp_);
  out += ",\"messageType\":\"";
  out += line.messageType;
  out += "\",\"processImageUUID\":\"";
  out += imageUuid_;
  out += "\",\"processID\":";
  appendNumber(out, line.processId);
  out += ",\"senderProgramCounter\":";
  appendNumber(out, random_.between(4096, 900000));
  out += ",\"parentActivityIdentifier\":0,\"timezoneName\":\"\"}";
  if (format_ == ExportFormat::ndjson) out += '\n';
  file_.flushIfFull();
}

void LogExportWriter::finish() {
  // An export with no lines still closes as a valid, empty array.
  if (format_ == ExportFormat::jsonArray) file_.buffer() += "\n]\n";
  file_.close();
}

LogExportSummary writeLogExport(const LogGeneratorOptions& options, ExportFormat format,
                                const std::filesystem::path& path,
                                const std::optional<std::filesystem::path>& keptSqlPath) {
  LogGenerator generator(options);
  LogExportWriter writer(path, format, options.seed);
  std::optional<KeptRowSqlWriter> keptRows;
  if (keptSqlPath) keptRows.emplace(*keptSqlPath);
  LogExportSummary summary;
  while (!generator.done()) {
    const GeneratedLine& line = generator.next();
    writer.write(line);
    ++summary.lines;
    // Outgoing-request lines are left out of the keyword count, like filler lines, because the
    // generator gives them no import keyword.
    if (line.form != MessageForm::irrelevant && line.form != MessageForm::outgoingRequest) {
      ++summary.keywordLines;
    }
    // Kept rows are counted whether or not a SQL path was given, so the summary is the same either
    // way.
    if (line.kept) {
      ++summary.keptRows;
      if (keptRows) keptRows->write(*line.kept);
    }
  }
  writer.finish();
  if (keptRows) keptRows->finish();
  return summary;
}

}  // namespace tarnwell::bench
