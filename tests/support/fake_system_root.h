#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_paths.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tarnwell::testing {

// A machine's root for the service's tools: shell scripts standing in for its fixed tools under
// <root>/usr/bin, and the place of the service's metrics database. While the object lives,
// TARNWELL_SYSTEM_ROOT names it in this process (and so in every child it starts), unless it is
// made for children that are given their own environment.
class FakeSystemRoot {
 public:
  enum class Scope { thisProcess, childrenOnly };

  explicit FakeSystemRoot(std::filesystem::path root, Scope scope = Scope::thisProcess)
      : root_(std::move(root)) {
    std::filesystem::create_directories(root_ / "usr/bin");
    if (scope == Scope::thisProcess) environment_.emplace("TARNWELL_SYSTEM_ROOT", root_.c_str());
  }

  // Where a fixed absolute path of the machine (such as paths::kLogTool) lies under this root.
  [[nodiscard]] std::filesystem::path file(std::string_view absolutePath) const {
    return root_ / std::filesystem::path(absolutePath).relative_path();
  }

  // Installs `tool` (a fixed absolute path such as paths::kLogTool) as a shell script.
  void installTool(std::string_view tool, const std::string& body) const {
    const auto path = file(tool);
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
  }

  // The caching service's status tool.
  void installStatusTool(const std::string& body) const { installTool(paths::kServiceTool, body); }

  void removeTool(std::string_view tool) const { std::filesystem::remove(file(tool)); }

  [[nodiscard]] std::filesystem::path serviceMetricsDatabase() const {
    return file(paths::kServiceMetricsDatabase);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return root_; }

 private:
  std::filesystem::path root_;
  std::optional<ScopedEnv> environment_;
};

}  // namespace tarnwell::testing
