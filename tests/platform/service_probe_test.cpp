#include "platform/service_probe.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/background_process.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

// A fake system root whose status tool is the given shell script body.
class ServiceProbeTest : public ::testing::Test {
 protected:
  void installTool(const std::string& body) const { system_.installStatusTool(body); }

  testing::TempDir root_;
  testing::FakeSystemRoot system_{root_.path()};
};

TEST_F(ServiceProbeTest, MissingToolIsNotAvailable) {
  EXPECT_EQ(probeServiceStatus().outcome, ServiceProbeResult::Outcome::notAvailable);
}

TEST_F(ServiceProbeTest, NonZeroExitReportsItsStatus) {
  installTool("echo '{\"result\":{\"Activated\":true,\"Active\":true}}'; exit 4");
  const auto probe = probeServiceStatus();
  EXPECT_EQ(probe.outcome, ServiceProbeResult::Outcome::failed);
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
  ASSERT_EQ(probe.outcome, ServiceProbeResult::Outcome::reported);
  EXPECT_EQ(*probe.status, (ServiceStatus{true, false}));
}

TEST_F(ServiceProbeTest, OutputWithoutBothBooleansIsUnparsable) {
  for (const char* output : {"{\"result\":{\"Activated\":true}}", "not json",
                             "{\"result\":{\"Activated\":1,\"Active\":1}}"}) {
    installTool(std::string("printf '%s' '") + output + "'");
    EXPECT_EQ(probeServiceStatus().outcome, ServiceProbeResult::Outcome::unparsable) << output;
  }
}

TEST_F(ServiceProbeTest, StopRequestEndsAHungToolAsNotAvailable) {
  installTool("exec sleep 600");
  std::stop_source stop;
  std::jthread requester([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(probeServiceStatus(stop.get_token()).outcome,
            ServiceProbeResult::Outcome::notAvailable);
  // Only a probe that waited for the tool would take this long.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// The caller's time limit holds: the tool and what it started are gone before they could go on.
// What it started goes on only once the probe has returned, so the order shows it.
TEST_F(ServiceProbeTest, AShorterTimeLimitEndsTheToolAndWhatItStarted) {
  const auto goOn = root_ / "go-on";
  const auto marker = root_ / "went-on";
  const auto startedPid = root_ / "started.pid";
  installTool("(while [ ! -e '" + goOn.string() + "' ]; do sleep 0.05; done; touch '" +
              marker.string() + "') & echo $! > '" + startedPid.string() + "'; sleep 60");
  EXPECT_EQ(probeServiceStatus({}, std::chrono::milliseconds(200)).outcome,
            ServiceProbeResult::Outcome::notAvailable);
  testing::writeFile(goOn, "");
  const std::string pidText = testing::readFile(startedPid);
  ASSERT_FALSE(pidText.empty()) << "the tool started nothing";
  EXPECT_TRUE(testing::processEnds(static_cast<pid_t>(std::stol(pidText))));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace tarnwell
