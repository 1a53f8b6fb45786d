#include "platform/computer_name.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>

#include "platform/system_paths.h"

namespace tarnwell {
namespace {

// Shell-style quoting as the file's writers use it: '...' literal, "..." with backslash escapes.
std::string unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      text += value[i];
    }
    return text;
  }
  return std::string(value);
}

std::string prettyHostName() {
  std::ifstream file(paths::systemPath(paths::kMachineInfo));
  if (!file) return {};
  std::stringstream contents;
  contents << file.rdbuf();
  return machineInfoValue(contents.str(), "PRETTY_HOSTNAME");
}

std::string networkHostName() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return std::string(name.data());
}

}  // namespace

std::string machineInfoValue(std::string_view contents, std::string_view key) {
  std::string found;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string_view::npos) end = contents.size();
    const std::string_view line = contents.substr(start, end - start);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      found = unquote(line.substr(key.size() + 1));
    }
    start = end + 1;
  }
  return found;
}

std::optional<std::string> computerName() {
  if (std::string pretty = prettyHostName(); !pretty.empty()) return pretty;
  if (std::string network = networkHostName(); !network.empty()) return network;
  return std::nullopt;
}

}  // namespace tarnwell
