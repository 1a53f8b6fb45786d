#include "platform/system_paths.h"

#include <cstdlib>
#include <string>

namespace tarnwell::paths {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

std::filesystem::path systemPath(std::string_view absolutePath) {
  const std::string root = environment("TARNWELL_SYSTEM_ROOT");
  const std::filesystem::path relative = std::filesystem::path(absolutePath).relative_path();
  return (root.empty() ? std::filesystem::path("/") : std::filesystem::path(root)) / relative;
}

std::filesystem::path dataFolder() {
  const std::string base = environment("XDG_DATA_HOME");
  if (!base.empty()) return std::filesystem::path(base) / "Tarnwell";
  return std::filesystem::path(environment("HOME")) / ".local" / "share" / "Tarnwell";
}

std::filesystem::path userUnitFolder() {
  const std::string base = environment("XDG_CONFIG_HOME");
  if (!base.empty()) return std::filesystem::path(base) / "systemd" / "user";
  return std::filesystem::path(environment("HOME")) / ".config" / "systemd" / "user";
}

std::filesystem::path temporaryDirectory() {
  const std::string tmp = environment("TMPDIR");
  return std::filesystem::path(tmp.empty() ? "/tmp" : tmp);
}

std::filesystem::path executableDirectory() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path();
  return self.parent_path();
}

std::filesystem::path resourcesDirectory() {
  return (executableDirectory() / ".." / "share" / "tarnwell").lexically_normal();
}

}  // namespace tarnwell::paths
