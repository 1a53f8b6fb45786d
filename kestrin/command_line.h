#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

namespace kestrin {
// The help text, 32 lines each ending in a line feed.
[[nodiscard]] const std::string& usageText();
}  // namespace kestrin

// The element right after the first one equal to `flag`; nothing when the flag is absent or
// last. `args` exclude the program path.
[[nodiscard]] std::optional<std::string> flagValue(const std::vector<std::string>& args,
                                                   const std::string& flag);

// Runs kestrin with its full argument list (program path first) and returns the exit status.
// A check and a serving daemon end the process themselves.
int runKestrin(const std::vector<std::string>& argv);

}  // namespace tarnwell
