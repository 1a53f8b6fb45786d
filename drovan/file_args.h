#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwell {

// The files of one import, each list in command-line order.
struct ImportFiles {
  std::vector<std::filesystem::path> logFiles;
  std::vector<std::filesystem::path> metricsFiles;

  [[nodiscard]] bool empty() const { return logFiles.empty() && metricsFiles.empty(); }
};

// Sorts the arguments after -i into log exports (.json, .ndjson) and metrics databases (.db).
// Relative paths are taken from `currentDirectory`. Every skipped argument gets its error line
// on `errors`; when nothing usable remains, both lists are empty.
[[nodiscard]] ImportFiles parseFileArgs(const std::vector<std::string>& arguments,
                                        const std::string& currentDirectory, std::ostream& errors);

}  // namespace tarnwell
