#pragma once

#include <filesystem>
#include <string>

#include "platform/system_paths.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tarnwell::testing {

// A machine's root for the service's tools: scripts under <root>/usr/bin and the service's
// metrics database, with TARNWELL_SYSTEM_ROOT pointing here while the object lives.
class FakeSystemRoot {
 public:
  explicit FakeSystemRoot(std::filesystem::path root)
      : root_(std::move(root)), environment_("TARNWELL_SYSTEM_ROOT", root_.c_str()) {
    std::filesystem::create_directories(root_ / "usr/bin");
  }

  // Installs `tool` (a fixed absolute path such as /usr/bin/log) as a shell script.
  void installTool(std::string_view tool, const std::string& body) const {
    const auto path = paths::systemPath(tool);
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
  }

  void removeTool(std::string_view tool) const { std::filesystem::remove(paths::systemPath(tool)); }

  [[nodiscard]] std::filesystem::path serviceMetricsDatabase() const {
    return paths::systemPath(paths::kServiceMetricsDatabase);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return root_; }

 private:
  std::filesystem::path root_;
  ScopedEnv environment_;
};

}  // namespace tarnwell::testing
