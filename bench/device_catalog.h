#pragma once

#include <string>
#include <vector>

#include "bench/random_source.h"

namespace tarnwell::bench {

// One client device of the generated network.
struct Device {
  std::string family;   // "iPhone", "iPad", "Mac", "AppleTV", "Watch", "Vision", "HomePod", "iPod"
  std::string model;    // model identifier as the user agent reports it, e.g. "iPhone15,2"
  std::string hwModel;  // board name that follows as "hwmodel/"
  std::string osName;   // "iOS", "macOS", "tvOS", "watchOS", "visionOS", "HomePod"
  std::string osVersion;  // e.g. "17.4.1"
  std::string build;      // e.g. "21E236"
  std::string address;    // IPv4 address on the local network
};

// A fixed-size population in which every family occurs; phones, tablets and Macs dominate.
[[nodiscard]] std::vector<Device> makeDevicePopulation(RandomSource& random, size_t count);

}  // namespace tarnwell::bench
