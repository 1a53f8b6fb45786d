#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwell {

// The machine's display name: PRETTY_HOSTNAME of <root>/etc/machine-info, else the network host
// name; none when neither is known.
[[nodiscard]] std::optional<std::string> computerName();

// The value of `key` in machine-info text (KEY=VALUE lines, shell-style quoting), or empty.
[[nodiscard]] std::string machineInfoValue(std::string_view contents, std::string_view key);

}  // namespace tarnwell
