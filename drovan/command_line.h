#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

inline constexpr std::string_view kDrovanVersion = "1.2";

namespace drovan {
// The 21-line usage text, ending with a line feed.
[[nodiscard]] const std::string& usageText();
}  // namespace drovan

enum class Mode { automatic, files };

// What one command line asks for.
struct CommandLine {
  enum class Action { help, version, run, usageError };

  Action action = Action::run;
  Mode mode = Mode::automatic;
  std::vector<std::string> files;  // the arguments after -i, in Mode::files
  bool force = false;              // skips the interval gate of the automatic mode
  std::string usageError;          // the lines for standard error, for Action::usageError
};

// `arguments` is the whole argument vector, the program path included.
[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string>& arguments);

}  // namespace tarnwell
