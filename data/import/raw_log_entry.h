#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwell {

// One entry of the system log's JSON export; each field comes from the JSON key of its name.
struct RawLogEntry {
  std::optional<std::string> timestamp;
  std::optional<int64_t> processID;
  std::optional<int64_t> threadID;
  std::optional<std::string> subsystem;
  std::optional<std::string> category;
  std::optional<std::string> messageType;
  std::optional<std::string> eventMessage;

  // The entry as one JSON object with the seven keys; empty fields are left out.
  [[nodiscard]] std::string toJson() const;

  bool operator==(const RawLogEntry&) const = default;
};

}  // namespace tarnwell
