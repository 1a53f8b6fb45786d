#include "platform/computer_name.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

TEST(MachineInfoTest, ReadsPlainAndQuotedValues) {
  const struct {
    const char* contents;
    const char* value;
  } cases[] = {
      {"PRETTY_HOSTNAME=Studio\n", "Studio"},
      {"ICON_NAME=computer\nPRETTY_HOSTNAME=\"Ann's \\\"Mac\\\"\"\nCHASSIS=desktop\n",
       "Ann's \"Mac\""},
      {"PRETTY_HOSTNAME='a \\ b'", "a \\ b"},
      {"XPRETTY_HOSTNAME=no\nPRETTY_HOSTNAME_X=no\n", ""},
      {"PRETTY_HOSTNAME=\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(machineInfoValue(c.contents, "PRETTY_HOSTNAME"), c.value) << c.contents;
  }
}

TEST(ComputerNameTest, PrettyNameElseNetworkName) {
  testing::TempDir root;
  const testing::ScopedEnv systemRoot("TARNWELL_SYSTEM_ROOT", root.path().c_str());
  char network[256] = {};
  ASSERT_EQ(::gethostname(network, sizeof network - 1), 0);
  ASSERT_NE(network[0], '\0');

  EXPECT_EQ(computerName(), network);  // no machine-info file
  testing::writeFile(root / "etc/machine-info", "PRETTY_HOSTNAME=\"Front desk\"\n");
  EXPECT_EQ(computerName(), "Front desk");
  testing::writeFile(root / "etc/machine-info", "CHASSIS=vm\n");
  EXPECT_EQ(computerName(), network);
}

}  // namespace
}  // namespace tarnwell
