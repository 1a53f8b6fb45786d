/*
 * Quotes a snapshot path into sqlite3's backup command, and runs a resolved system tool under a
 * time limit.
 */
#include "platform/service_tools.h"

#include "platform/system_paths.h"

namespace tarnwell {

std::string backupCommand(const std::filesystem::path& snapshotPath) {
  std::string quoted;
  for (const char c : snapshotPath.string()) {
    // Each quote or backslash gets a backslash before it, so a"b becomes a\"b and the closing
    // quote added below is the only one unescaped.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return ".backup \"" + quoted + "\"";
}

ProcessResult runSystemToolWithin(std::string_view tool, std::vector<std::string> arguments,
                                  OutputTarget output, std::chrono::milliseconds timeLimit) {
  ProcessRequest request(paths::systemPath(tool), std::move(arguments), std::move(output),
                         OutputTarget::null());
  request.timeLimit = timeLimit;
  return runProcess(request);
}

}  // namespace tarnwell
