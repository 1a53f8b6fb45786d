#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace tarnwell::testing {

// True while `pid` runs; one that has ended but is not yet reaped (a zombie) has ended.
inline bool processRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) return false;
  const char state = line[nameEnd + 2];
  return state != 'Z' && state != 'X';
}

// Waits for `pid` to end (a killed process takes a moment to go); false if it still runs after
// 30 s.
inline bool processEnds(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (processRunning(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// For a fake tool's shell script: the process id of the program that started the tool, the parent
// of the tool's guard.
inline constexpr const char* kToolStarterPid = "$(cut -d' ' -f4 /proc/$PPID/stat)";

}  // namespace tarnwell::testing
