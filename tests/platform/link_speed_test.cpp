/*
 * Checks detectMaxLinkSpeed against a fake network device tree under sys/class/net in a root that
 * TARNWELL_SYSTEM_ROOT names. The answer is 10 only when some device is Ethernet (type 1),
 * physical (has a device folder), not wireless and reports a speed of at least 10000 Mb/s. Every
 * other case, including no devices at all, gives 1.
 */
#include "platform/link_speed.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

struct FakeDevice {
  std::string name;
  // The link is down.
  std::optional<std::string> speed;  // none: `speed` cannot be read, as on a link that is down
  std::string type = "1";
  bool physical = true;
  bool wireless = false;
};

void addDevice(const std::filesystem::path& root, const FakeDevice& device) {
  const auto folder = root / "sys/class/net" / device.name;
  std::filesystem::create_directories(folder);
  testing::writeFile(folder / "type", device.type + "\n");
  if (device.speed) {
    testing::writeFile(folder / "speed", *device.speed + "\n");
  } else {
    // A folder stands where the speed file would be, so reading it fails as it does on a link that
    // is down.
    std::filesystem::create_directories(folder / "speed");
  }
  if (device.physical) std::filesystem::create_directories(folder / "device");
  if (device.wireless) std::filesystem::create_directories(folder / "wireless");
}

// The cases fix the limits: 25000 still gives 10, so the answer is capped; 9999 gives 1, so the
// threshold is exactly 10000; a value with units or -1 is not accepted; type 32 or an empty type
// file rules the device out.
TEST(LinkSpeedTest, TenGigabitOnlyForAWiredPhysicalEthernetLink) {
  const struct {
    const char* name;
    std::vector<FakeDevice> devices;
    double expected;
  } cases[] = {
      {"ten gigabit", {{"eth0", "10000"}}, 10},
      {"faster than ten", {{"eth0", "1000"}, {"eth1", "25000"}}, 10},
      {"one gigabit", {{"eth0", "1000"}}, 1},
      {"just below ten", {{"eth0", "9999"}}, 1},
      {"no devices", {}, 1},
      {"unreadable speed", {{"eth0", std::nullopt}}, 1},
      {"unknown speed", {{"eth0", "-1"}}, 1},
      {"not a number", {{"eth0", "10000Mb/s"}}, 1},
      {"wireless", {{"wlan0", "10000", "1", true, true}}, 1},
      {"virtual", {{"br0", "10000", "1", false}}, 1},
      {"not ethernet", {{"ib0", "10000", "32"}}, 1},
      {"unreadable type", {{"eth0", "10000", ""}}, 1},
  };
  // Each case gets a fresh root, so no devices carry over from one case to the next.
  for (const auto& c : cases) {
    testing::TempDir root;
    const testing::ScopedEnv systemRoot("TARNWELL_SYSTEM_ROOT", root.path().c_str());
    std::filesystem::create_directories(root / "sys/class/net");
    for (const auto& device : c.devices) addDevice(root.path(), device);
    EXPECT_EQ(detectMaxLinkSpeed(), c.expected) << c.name;
  }
}

// Without even the sys/class/net folder, the answer falls back to 1.
TEST(LinkSpeedTest, MissingDeviceFolderGivesOneGigabit) {
  testing::TempDir root;
  const testing::ScopedEnv systemRoot("TARNWELL_SYSTEM_ROOT", root.path().c_str());
  EXPECT_EQ(detectMaxLinkSpeed(), 1);
}

}  // namespace
}  // namespace tarnwell
