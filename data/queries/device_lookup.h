#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarnwell {

// Marketing names of device model identifiers as clients report them. The maps are built once,
// on first use, and never change.
class DeviceLookup {
 public:
  struct Entry {
    std::string_view identifier;
    std::string_view name;
  };
  using Map = std::unordered_map<std::string, std::string>;

  DeviceLookup() = delete;

  // iPhone, iPad, iPod, Apple Watch, Apple TV and simulator identifiers.
  static const Map& mobile();
  // Apple-silicon Macs.
  static const Map& mac();

  // The lists the maps are built from, in their order.
  static std::span<const Entry> mobileEntries();
  static std::span<const Entry> macEntries();

  // The name from mobile(), else from mac(); nothing when neither knows the identifier exactly.
  static std::optional<std::string> marketingName(const std::string& identifier);
};

}  // namespace tarnwell
