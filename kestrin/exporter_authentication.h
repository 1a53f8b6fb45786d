#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

// The exporter's Basic-authentication user name and password (a secret: never printed).
struct ExporterCredentials {
  std::string username;
  std::string password;
};

// The first "Authorization: Basic" line decides; user and password compared in constant time.
[[nodiscard]] bool authenticate(const std::vector<std::string_view>& headers,
                                const ExporterCredentials& credentials);

// Equal texts; the time taken depends only on the length of `given`.
[[nodiscard]] bool constantTimeEquals(std::string_view given, std::string_view expected);

}  // namespace tarnwell
