#pragma once

#include <cstdint>
#include <string>

#include "data/import/raw_log_entry.h"

namespace tarnwell::testing {

// One export line per helper, as the system log tool writes them (without the extra keys).
inline std::string exportLine(const std::string& message,
                              const std::string& time = "2024-01-15 10:30:45.000000-0800") {
  RawLogEntry raw;
  raw.timestamp = time;
  raw.processID = 412;
  raw.threadID = 7001;
  raw.subsystem = "com.apple.AssetCache";
  raw.category = "default";
  raw.messageType = "Default";
  raw.eventMessage = message;
  return raw.toJson() + "\n";
}

inline std::string receivedLine(const std::string& id, const std::string& ip = "10.0.0.5",
                                const std::string& agent =
                                    "com.apple.appstored/1.0 iOS/17.2 "
                                    "model/iPhone15,2",
                                const std::string& url = "/item/app.ipa") {
  return exportLine("#" + id + " Received GET request from " + ip + ":50123 [" + agent + "] for " +
                    url);
}

inline std::string responseLine(const std::string& id, int code, int64_t bytes,
                                const std::string& time = "2024-01-15 10:30:45.000000-0800") {
  return exportLine("#" + id + " Sent response, response code = " + std::to_string(code) +
                        ", file length = " + std::to_string(bytes),
                    time);
}

inline std::string cacheHitLine(const std::string& id, int64_t bytes) {
  return exportLine("#" + id + " Asset A-" + id + " served; cached length " +
                    std::to_string(bytes));
}

}  // namespace tarnwell::testing
