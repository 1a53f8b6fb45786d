#pragma once

#include <string>
#include <vector>

namespace tarnwell {

// Raw values are the plugin's exit codes.
enum class NagiosStatus { ok = 0, warning = 1, critical = 2, unknown = 3 };

// One performance-data item; an absent part is the empty text.
struct PerfData {
  std::string label;
  std::string value;
  std::string uom;
  std::string warn;
  std::string crit;
  std::string min;
  std::string max;

  // "label=valueuom;warn;crit;min;max" without trailing semicolons.
  [[nodiscard]] std::string formatted() const;
};

// What one check found: its status, message and performance data.
struct CheckResult {
  NagiosStatus status = NagiosStatus::unknown;
  std::string message;
  std::vector<PerfData> perfdata;
};

[[nodiscard]] const char* statusWord(NagiosStatus status);

// "WORD - message | item item\n"; the " | " part only with performance data. Line ends in the
// message become spaces, whitespace in an item "_", and "|" becomes "/", so the result stays
// one line with one separator and exactly the items given.
[[nodiscard]] std::string formatCheckLine(const CheckResult& result);

// Prints the check line on standard output and exits with the status's code.
[[noreturn]] void nagiosExit(const CheckResult& result);

}  // namespace tarnwell
