#pragma once

#include <filesystem>
#include <optional>

#include "bench/log_generator.h"
#include "bench/output_file.h"
#include "bench/random_source.h"

namespace tarnwell::bench {

enum class ExportFormat {
  ndjson,     // one object per line, as "log show --style ndjson" writes
  jsonArray,  // one array of objects
};

// Writes generated lines as the system log tool exports them: the seven keys the importer reads
// among the tool's other keys (trace and activity ids, image UUIDs, a backtrace, ...), with
// slashes escaped as the tool does.
class LogExportWriter {
 public:
  LogExportWriter(const std::filesystem::path& path, ExportFormat format, uint64_t seed);

  void write(const GeneratedLine& line);
  // Ends the array where there is one and closes the file.
  void finish();

 private:
  OutputFile file_;
  ExportFormat format_;
  RandomSource random_;
  std::string imageUuid_;
  std::string bootUuid_;
  int64_t machTimestamp_ = 0;
  bool first_ = true;
};

struct LogExportSummary {
  int64_t lines = 0;
  int64_t keywordLines = 0;  // lines that carry one of the import keywords
  int64_t keptRows = 0;      // entries the importer keeps, repeated request ids included
};

// Generates one export into `path`; with `keptSqlPath`, also the SQL script of its kept rows.
LogExportSummary writeLogExport(const LogGeneratorOptions& options, ExportFormat format,
                                const std::filesystem::path& path,
                                const std::optional<std::filesystem::path>& keptSqlPath);

}  // namespace tarnwell::bench
