#pragma once

#include <cstdint>

namespace tarnwell {

// What a tool's guard tells its starter, on descriptor kToolReportDescriptor, once the tool has
// ended and its group with it. A guard that ends without a report was killed from outside.
struct ToolReport {
  enum class Kind : std::int32_t { exited, signalled, notStarted };
  Kind kind = Kind::exited;
  std::int32_t value = 0;  // exit status, signal number, or the errno of the failed start
};

inline constexpr int kToolReportDescriptor = 3;

// The guard program, beside the running executable.
inline constexpr const char* kToolGuardProgram = "tarnwell-tool-guard";

}  // namespace tarnwell
