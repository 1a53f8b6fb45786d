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

}  // namespace tarnwell
