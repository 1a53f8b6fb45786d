/*
 * Reads configuration text through the injected reader and falls back to the key's default text.
 * Numbers are parsed in the C locale, so a point is always the decimal separator whatever the
 * process locale.
 */
#include "data/store/config_store.h"

#include <locale.h>
#include <stdlib.h>

namespace tarnwell {

ConfigStore::ConfigStore(Reader reader) : reader_(std::move(reader)) {}

std::optional<std::string> ConfigStore::stored(const ConfigKey& key) const {
  return reader_(key.name);
}

std::string ConfigStore::text(const ConfigKey& key) const {
  if (auto value = stored(key)) return *value;
  return std::string(key.defaultText.value_or(""));
}

bool ConfigStore::switchOn(const ConfigKey& key) const { return text(key) == "true"; }

double ConfigStore::number(const ConfigKey& key) const {
  if (const auto value = stored(key)) {
    if (const auto parsed = parseConfigNumber(*value)) return *parsed;
  }
  // When neither the stored text nor the default parses, the result is 0; a key without a default
  // reads as "0".
  return parseConfigNumber(std::string(key.defaultText.value_or("0"))).value_or(0);
}

std::optional<double> parseConfigNumber(const std::string& text) {
  // strtod would skip leading white space, so it is rejected here instead.
  if (text.empty() ||
      std::string_view(" \t\n\v\f\r").find(text.front()) != std::string_view::npos) {
    return std::nullopt;
  }
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  // Trailing characters such as "60s" leave end short of the text's end and give nothing.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tarnwell
