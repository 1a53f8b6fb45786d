#pragma once

#include <string>
#include <string_view>

namespace tarnwell {

// PRETTY_HOSTNAME of the machine-info file when it names one, else the network host name.
[[nodiscard]] std::string hostDisplayName();

// The value of `key` in machine-info text (KEY=VALUE lines, optionally quoted), or empty.
[[nodiscard]] std::string machineInfoValue(std::string_view contents, std::string_view key);

}  // namespace tarnwell
