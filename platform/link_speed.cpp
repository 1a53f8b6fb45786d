#include "platform/link_speed.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "platform/system_paths.h"

namespace tarnwell {
namespace {

constexpr long kTenGigabitMbps = 10000;
constexpr std::string_view kEthernetType = "1";  // ARPHRD_ETHER

std::optional<std::string> firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return line;
}

// Wired Ethernet with real hardware behind it: virtual devices (bridges, veth, tunnels) have no
// `device` link, and Wi-Fi reports ARPHRD_ETHER too but carries a wireless entry.
bool isWiredEthernet(const std::filesystem::path& device) {
  std::error_code error;
  return firstLine(device / "type") == kEthernetType &&
         std::filesystem::exists(device / "device", error) &&
         !std::filesystem::exists(device / "wireless", error) &&
         !std::filesystem::exists(device / "phy80211", error);
}

// Mb/s; a link that is down fails to read or reports -1.
std::optional<long> linkSpeedMbps(const std::filesystem::path& device) {
  const auto text = firstLine(device / "speed");
  if (!text) return std::nullopt;
  long value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace

double detectMaxLinkSpeed() {
  std::error_code error;
  std::filesystem::directory_iterator device(paths::systemPath(paths::kNetworkDevices), error);
  for (; !error && device != std::filesystem::directory_iterator(); device.increment(error)) {
    if (!isWiredEthernet(device->path())) continue;
    const auto speed = linkSpeedMbps(device->path());
    if (speed && *speed >= kTenGigabitMbps) return 10;
  }
  return 1;
}

}  // namespace tarnwell
