#include "kestrin/nagios_result.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace tarnwell {
namespace {

// A line end would cut the plugin's one line and "|" would begin its performance data.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    } else if (c == '|') {
      c = '/';
    }
  }
  return text;
}

// Performance data items are separated by whitespace, so whitespace in an echoed text (a
// threshold given on the command line or in the settings) would begin an item of its own.
std::string oneItem(std::string text) {
  for (char& c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      c = '_';
    } else if (c == '|') {
      c = '/';
    }
  }
  return text;
}

}  // namespace

std::string PerfData::formatted() const {
  std::string text = label + "=" + value + uom + ";" + warn + ";" + crit + ";" + min + ";" + max;
  while (!text.empty() && text.back() == ';') text.pop_back();
  return text;
}

const char* statusWord(NagiosStatus status) {
  switch (status) {
    case NagiosStatus::warning:
      return "WARNING";
    case NagiosStatus::critical:
      return "CRITICAL";
    case NagiosStatus::unknown:
      return "UNKNOWN";
    case NagiosStatus::ok:
      break;
  }
  return "OK";
}

std::string formatCheckLine(const CheckResult& result) {
  std::string line = std::string(statusWord(result.status)) + " - " + oneLine(result.message);
  for (size_t i = 0; i < result.perfdata.size(); ++i) {
    line += (i == 0 ? " | " : " ") + oneItem(result.perfdata[i].formatted());
  }
  return line + "\n";
}

void nagiosExit(const CheckResult& result) {
  const std::string line = formatCheckLine(result);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  std::exit(static_cast<int>(result.status));
}

}  // namespace tarnwell
