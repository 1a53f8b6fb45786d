#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace tarnwell::testing {

// systemctl under a system root: appends its arguments to <root>/state/calls (one line per run,
// each argument followed by '|'), answers is-enabled from state/is-enabled and fails a verb with
// the text of state/fail-<verb> on standard error.
inline constexpr const char* kFakeSystemctl = R"(#!/bin/sh
state="$(dirname "$0")/../../state"
for argument in "$@"; do printf '%s|' "$argument" >> "$state/calls"; done
echo >> "$state/calls"
if [ -f "$state/fail-$2" ]; then cat "$state/fail-$2" >&2; exit 1; fi
if [ "$2" = is-enabled ]; then
  answer=$(cat "$state/is-enabled" 2>/dev/null || echo disabled)
  echo "$answer"
  [ "$answer" = enabled ]
  exit
fi
exit 0
)";

inline void writeExecutable(const std::filesystem::path& path, const std::string& text) {
  writeFile(path, text);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
}

inline void installFakeSystemctl(const std::filesystem::path& root) {
  writeExecutable(root / "usr/bin/systemctl", kFakeSystemctl);
  std::filesystem::create_directories(root / "state");
}

}  // namespace tarnwell::testing
