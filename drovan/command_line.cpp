#include "drovan/command_line.h"

#include <algorithm>

namespace tarnwell {
namespace {

constexpr std::string_view kForce = "--force";

bool contains(const std::vector<std::string>& arguments, std::string_view a, std::string_view b) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [&](const std::string& argument) { return argument == a || argument == b; });
}

}  // namespace

const std::string& drovan::usageText() {
  static const std::string text =
      "Usage: drovan [-i file ...]\n"
      "\n"
      "Import Apple Caching Server log and metrics data.\n"
      "\n"
      "Modes:\n"
      "  (no arguments)   Auto-collect from the local Caching Server and import.\n"
      "                    On first run, exports the last 90 days of logs.\n"
      "                    On subsequent runs, exports only since last import.\n"
      "\n"
      "  -i file ...      Import specific files. Files are classified by extension:\n"
      "                      .json  Log files (Apple unified logging export)\n"
      "                      .db    Metrics databases (Apple Core Data)\n"
      "\n"
      "Options:\n"
      "  --help, -h       Show this help message\n"
      "  --version, -v    Show version\n"
      "\n"
      "Exit codes:\n"
      "  0  All files imported successfully\n"
      "  1  Some files had errors\n"
      "  2  Usage error (no files, bad arguments)\n";
  return text;
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  if (contains(arguments, "--help", "-h")) {
    line.action = CommandLine::Action::help;
    return line;
  }
  if (contains(arguments, "--version", "-v")) {
    line.action = CommandLine::Action::version;
    return line;
  }

  std::vector<std::string> rest;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == kForce) {
      line.force = true;
    } else {
      rest.push_back(arguments[i]);
    }
  }
  if (rest.empty()) return line;

  if (rest.front() != "-i") {
    line.action = CommandLine::Action::usageError;
    line.usageError = "Error: Unknown argument '" + rest.front() +
                      "'. Use -i for file import or no args for auto-collect.\n"
                      "Run with --help for details.\n";
    return line;
  }
  if (rest.size() == 1) {
    line.action = CommandLine::Action::usageError;
    line.usageError = "Error: -i requires at least one file argument.\n";
    return line;
  }
  line.mode = Mode::files;
  line.files.assign(rest.begin() + 1, rest.end());
  return line;
}

}  // namespace tarnwell
