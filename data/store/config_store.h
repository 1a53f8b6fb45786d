#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell {

// One key of the `config` table and the text its readers use while the row is missing (nothing
// for a key without a default).
struct ConfigKey {
  std::string_view name;
  std::optional<std::string_view> defaultText;
};

// Every key the three programs share, with its default.
namespace config_keys {
inline constexpr ConfigKey kImportInterval{"importInterval", "60"};
inline constexpr ConfigKey kLastImportDate{"lastImportDate", std::nullopt};
inline constexpr ConfigKey kHelperBinaryMtime{"helperBinaryMtime", std::nullopt};
inline constexpr ConfigKey kLinkSpeedGbps{"linkSpeedGbps", "1.0"};
inline constexpr ConfigKey kPressureEnabled{"pressureEnabled", "true"};
inline constexpr ConfigKey kPressureWarning{"pressureWarning", "60"};
inline constexpr ConfigKey kPressureCritical{"pressureCritical", "100"};
inline constexpr ConfigKey kThroughputEnabled{"throughputEnabled", "true"};
inline constexpr ConfigKey kThroughputWarning{"throughputWarning", "0.6"};
inline constexpr ConfigKey kThroughputCritical{"throughputCritical", "0.9"};
inline constexpr ConfigKey kPrometheusEnabled{"prometheusEnabled", "false"};
inline constexpr ConfigKey kPrometheusPort{"prometheusPort", "9210"};
inline constexpr ConfigKey kPrometheusUsername{"prometheusUsername", std::nullopt};
inline constexpr ConfigKey kPrometheusPassword{"prometheusPassword", std::nullopt};
inline constexpr ConfigKey kNagiosEnabled{"nagiosEnabled", "false"};
}  // namespace config_keys

// A key's default as a number, for the code that needs it before any row is read: the default
// text's decimal digits, read at compile time ("60" -> 60, "0.6" -> 0.6).
[[nodiscard]] consteval double defaultNumber(const ConfigKey& key) {
  const std::string_view text = *key.defaultText;
  double whole = 0;
  double scale = 1;
  bool fraction = false;
  for (const char c : text) {
    if (c == '.' && !fraction) {
      fraction = true;
    } else if (c >= '0' && c <= '9') {
      whole = whole * 10 + (c - '0');
      if (fraction) scale *= 10;
    } else {
      throw "a default number is decimal digits with at most one point";
    }
  }
  // One division of two exact values: the double nearest the text, as the parser reads it.
  return whole / scale;
}

// A switch key's default: on only for "true", as ConfigStore::switchOn reads it.
[[nodiscard]] consteval bool defaultSwitch(const ConfigKey& key) {
  return *key.defaultText == "true";
}

// Typed reads of the configuration: each falls back to the key's default when the row is
// missing. Reads through a function, so tests hand it a map instead of a database.
class ConfigStore {
 public:
  using Reader = std::function<std::optional<std::string>(std::string_view key)>;

  explicit ConfigStore(Reader reader);

  // The stored text; nothing when the row is missing.
  [[nodiscard]] std::optional<std::string> stored(const ConfigKey& key) const;
  // The stored text, else the default, else empty text.
  [[nodiscard]] std::string text(const ConfigKey& key) const;
  // On only for exactly "true"; a missing row reads as the default.
  [[nodiscard]] bool switchOn(const ConfigKey& key) const;
  // The stored number, else the default's; a text that is not wholly a number reads as missing.
  [[nodiscard]] double number(const ConfigKey& key) const;

 private:
  Reader reader_;
};

// A decimal number filling the whole text in the C locale (no leading white space); nothing
// otherwise.
[[nodiscard]] std::optional<double> parseConfigNumber(const std::string& text);

}  // namespace tarnwell
