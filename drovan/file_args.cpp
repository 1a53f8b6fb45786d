#include "drovan/file_args.h"

#include <system_error>

namespace tarnwell {
namespace {

bool endsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

ImportFiles parseFileArgs(const std::vector<std::string>& arguments,
                          const std::string& currentDirectory, std::ostream& errors) {
  ImportFiles files;
  for (const std::string& argument : arguments) {
    if (argument.starts_with("-")) {
      errors << "Error: Unknown option '" << argument << "'\n";
      continue;
    }
    const std::string resolved =
        argument.starts_with("/") ? argument
                                  : (std::filesystem::path(currentDirectory) / argument).string();
    std::error_code error;
    if (!std::filesystem::exists(resolved, error)) {
      errors << "Error: File not found: " << resolved << "\n";
      continue;
    }
    if (endsWith(resolved, ".json") || endsWith(resolved, ".ndjson")) {
      files.logFiles.emplace_back(resolved);
    } else if (endsWith(resolved, ".db")) {
      files.metricsFiles.emplace_back(resolved);
    } else {
      errors << "Error: Unsupported file type: " << argument << " (expected .json or .db)\n";
    }
  }
  return files;
}

}  // namespace tarnwell
