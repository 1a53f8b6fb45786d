#pragma once

#include <optional>
#include <string_view>

namespace tarnwell {

// What the caching service's status tool reports: "result" → "Activated", "Active".
struct ServiceStatus {
  bool activated = false;
  bool active = false;
  bool operator==(const ServiceStatus&) const = default;
};

// Reads the tool's JSON output. Nothing when the top level is not an object, "result" is not an
// object, or "Activated" or "Active" is missing or not a JSON Boolean.
[[nodiscard]] std::optional<ServiceStatus> parseServiceStatus(std::string_view output);

}  // namespace tarnwell
