#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tarnwell {

// One run of the import helper: `arguments` is the whole argument vector (program path first);
// results go to `out`, errors to `err`. Answers the exit status: 0 done or skipped, 1 failure,
// 2 usage error.
int runDrovan(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace tarnwell
