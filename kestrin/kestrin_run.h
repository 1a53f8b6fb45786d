#pragma once

#include <string>
#include <vector>

namespace tarnwell {

// Runs kestrin with its full argument list (program path first) and returns the exit status.
// A check and a serving daemon end the process themselves.
int runKestrin(const std::vector<std::string>& argv);

}  // namespace tarnwell
