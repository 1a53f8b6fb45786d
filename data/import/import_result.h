#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnwell {

// Totals of one import run.
struct ImportResult {
  int64_t logsImported = 0;
  int64_t logsProcessed = 0;
  int64_t metricsImported = 0;
  int64_t metricsProcessed = 0;
  int64_t duplicatesSkipped = 0;
  int64_t errors = 0;
  std::optional<double> logDateRangeStart;  // seconds since 2001-01-01 UTC
  std::optional<double> logDateRangeEnd;
  double duration = 0;  // seconds
  // The "Log import FAILED: …" or "Metrics import FAILED: …" line of every failed file, in order.
  std::vector<std::string> failures;
};

// The error of one failing file; what() is the description every failure line shows.
class ImportError : public std::runtime_error {
 public:
  enum class Kind { fileNotFound, invalidFormat, parseError };

  static ImportError fileNotFound(const std::string& path) {
    return ImportError(Kind::fileNotFound, "File not found: " + path);
  }
  static ImportError invalidFormat(const std::string& detail) {
    return ImportError(Kind::invalidFormat, "Invalid format: " + detail);
  }
  static ImportError parseError(const std::string& detail) {
    return ImportError(Kind::parseError, "Parse error: " + detail);
  }

  [[nodiscard]] Kind kind() const { return kind_; }

 private:
  ImportError(Kind kind, const std::string& description)
      : std::runtime_error(description), kind_(kind) {}
  Kind kind_;
};

}  // namespace tarnwell
