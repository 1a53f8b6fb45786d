#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwell {

// The per-row rules of the log breakdowns, evaluated in C++ exactly as SQLite evaluates the
// breakdowns' SQL: LIKE folds ASCII letters only and stops at a NUL byte, "_" takes one character
// (a lead byte and the continuation bytes after it), INSTR searches every byte, and SUBSTR and
// LENGTH count characters up to a NUL. A NULL column is std::nullopt and satisfies no test.
namespace log_row_rules {

enum class ContentCategory { apps, osUpdates, iCloudData, other };

[[nodiscard]] std::string_view categoryName(ContentCategory category);

struct ContentFields {
  std::optional<std::string_view> url;
  std::optional<std::string_view> assetNamespace;
  std::optional<std::string_view> clientType;
  std::optional<std::string_view> userAgent;
};

[[nodiscard]] ContentCategory contentCategory(const ContentFields& row);

// The family of a stored model text: "iPad", "iPhone", "Mac", "Apple Watch", "Apple TV",
// "Unknown" (NULL or empty) or "Other".
[[nodiscard]] std::string_view deviceFamily(std::optional<std::string_view> model);

// SUBSTR(url, INSTR(url, '/patches/') + 9, length), or nothing when the URL lacks "/patches/".
[[nodiscard]] std::optional<std::string_view> afterPatches(std::string_view url, int length);

// The cleaned patch number of an "OS Updates" row: nine characters, or "OTHER".
[[nodiscard]] std::string patchNumber(std::optional<std::string_view> url);

}  // namespace log_row_rules
}  // namespace tarnwell
