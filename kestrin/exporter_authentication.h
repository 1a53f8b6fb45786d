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

// A user name that a Basic header can carry: well-formed UTF-8 without ":" (which ends the
// name in the header) and without control characters.
[[nodiscard]] bool isUsableUsername(std::string_view username);

// Equal texts; the time taken depends only on the length of `given`.
[[nodiscard]] bool constantTimeEquals(std::string_view given, std::string_view expected);

}  // namespace tarnwell
