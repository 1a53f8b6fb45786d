#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "data/store/config_store.h"

namespace tarnwell::testing {

// A configuration reader over `rows` instead of a database.
inline ConfigStore storeOf(std::map<std::string, std::string> rows) {
  return ConfigStore([rows = std::move(rows)](std::string_view key) -> std::optional<std::string> {
    const auto found = rows.find(std::string(key));
    if (found == rows.end()) return std::nullopt;
    return found->second;
  });
}

}  // namespace tarnwell::testing
