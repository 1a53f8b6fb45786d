#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/drovan/drovan_sandbox.h"
#include "tests/drovan/test_bus.h"

namespace tarnwell::testing {
namespace {

using ::testing::HasSubstr;

// drovan started with the limits of its systemd unit (no new privileges, only the socket families
// the unit allows) still imports, and its notification still reaches the session bus. The
// control, a unit that leaves AF_UNIX out, shows the limits bite: the notification is lost.
TEST(DrovanUnit, ImportsAndAnnouncesWithinTheUnitsLimits) {
  const struct {
    const char* name;
    bool shipped;  // the unit as shipped, or one that allows AF_INET alone
    int announced;
  } cases[] = {{"shipped unit", true, 1}, {"control without AF_UNIX", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrovanSandbox sandbox;
    TestBus bus(sandbox.base());
    ASSERT_TRUE(bus.connected()) << "dbus-daemon did not start";
    sandbox.setEnvironment("DBUS_SESSION_BUS_ADDRESS", bus.address());
    const auto control = sandbox.base() / "control.service";
    writeFile(control, "[Service]\nRestrictAddressFamilies=AF_INET\n");
    sandbox.confineTo(c.shipped ? std::filesystem::path(TARNWELL_UNIT_TEMPLATES) /
                                      "veltrane.tarnwell.drovan.service"
                                : control);

    const DrovanOutput output = sandbox.run({"-i", fixturePath("export.ndjson").string()});
    EXPECT_EQ(output.status, 0) << output.err;
    EXPECT_THAT(output.out, HasSubstr("Logs: 2/4"));
    EXPECT_EQ(bus.importCompleteCount(), c.announced);
  }
}

}  // namespace
}  // namespace tarnwell::testing
