#include "platform/service_probe.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

// A fake system root whose status tool is the given shell script body.
class ServiceProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("TARNWELL_SYSTEM_ROOT", root_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("TARNWELL_SYSTEM_ROOT"); }

  void installTool(const std::string& body) {
    const auto tool = root_ / "usr/bin/AssetCacheManagerUtil";
    testing::writeFile(tool, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  }

  testing::TempDir root_;
};

TEST_F(ServiceProbeTest, MissingToolIsNotAvailable) {
  EXPECT_EQ(probeServiceStatus().outcome, ServiceProbeResult::Outcome::NotAvailable);
}

TEST_F(ServiceProbeTest, NonZeroExitReportsItsStatus) {
  installTool("echo '{\"result\":{\"Activated\":true,\"Active\":true}}'; exit 4");
  const auto probe = probeServiceStatus();
  EXPECT_EQ(probe.outcome, ServiceProbeResult::Outcome::Failed);
  EXPECT_EQ(probe.exitStatus, 4);
  EXPECT_FALSE(probe.status);
}

TEST_F(ServiceProbeTest, ReadsStandardOutputOnlyAndPassesStatusJson) {
  // Standard error is discarded; the arguments must be exactly "status --json".
  installTool(
      "[ \"$#\" = 2 ] && [ \"$1\" = status ] && [ \"$2\" = --json ] || exit 9\n"
      "echo 'noise' >&2\n"
      "echo '{\"result\":{\"Activated\":true,\"Active\":false}}'");
  const auto probe = probeServiceStatus();
  ASSERT_EQ(probe.outcome, ServiceProbeResult::Outcome::Reported);
  EXPECT_EQ(*probe.status, (ServiceStatus{true, false}));
}

TEST_F(ServiceProbeTest, OutputWithoutBothBooleansIsUnparsable) {
  for (const char* output : {"{\"result\":{\"Activated\":true}}", "not json",
                             "{\"result\":{\"Activated\":1,\"Active\":1}}"}) {
    installTool(std::string("printf '%s' '") + output + "'");
    EXPECT_EQ(probeServiceStatus().outcome, ServiceProbeResult::Outcome::Unparsable) << output;
  }
}

}  // namespace
}  // namespace tarnwell
