#include "platform/detached_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

bool endsWithin(const DetachedProcess& process, int milliseconds) {
  pollfd watch{process.exitDescriptor(), POLLIN, 0};
  return ::poll(&watch, 1, milliseconds) == 1;
}

TEST(DetachedProcess, CapturesBothStreamsInFilesAndTheExitStatus) {
  testing::TempDir tmp;
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  DetachedProcess process({"/bin/sh",
                           {"-c",
                            "head -c 300000 /dev/zero | tr '\\0' x; printf err >&2; "
                            "exit 7"},
                           OutputTarget::pipe(),
                           OutputTarget::pipe()});
  ASSERT_TRUE(endsWithin(process, 10000));
  const ProcessResult result = process.collect();
  ::unsetenv("TMPDIR");
  EXPECT_EQ(result.exitStatus, 7);
  EXPECT_FALSE(result.terminationSignal);
  EXPECT_EQ(result.standardOutput, std::string(300000, 'x'));
  EXPECT_EQ(result.standardError, "err");
  // The capture files never had a name that could be left behind.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(DetachedProcess, ReportsTheEndingSignal) {
  DetachedProcess process({"/bin/sh", {"-c", "kill -9 $$"}, OutputTarget::pipe(), {}});
  ASSERT_TRUE(endsWithin(process, 10000));
  const ProcessResult result = process.collect();
  EXPECT_EQ(result.terminationSignal, SIGKILL);
  EXPECT_EQ(result.standardOutput, "");
}

TEST(DetachedProcess, AProgramThatCannotStartThrows) {
  EXPECT_THROW(DetachedProcess({"/nonexistent/drovan", {}, {}, {}}), ProcessStartError);
}

// The child leads a session of its own, away from the terminal's signals.
TEST(DetachedProcess, TheChildLeadsItsOwnSession) {
  DetachedProcess process(
      {"/bin/sh", {"-c", "echo $$ $(cut -d' ' -f6 /proc/$$/stat)"}, OutputTarget::pipe(), {}});
  ASSERT_TRUE(endsWithin(process, 10000));
  const std::string output = process.collect().standardOutput;
  const auto space = output.find(' ');
  ASSERT_NE(space, std::string::npos) << output;
  EXPECT_EQ(output.substr(0, space), output.substr(space + 1, output.size() - space - 2));
  EXPECT_NE(std::stol(output.substr(0, space)), static_cast<long>(::getsid(0)));
}

// Dropping the watch neither ends the child nor cuts its output: it writes on and finishes.
TEST(DetachedProcess, TheChildOutlivesItsWatch) {
  testing::TempDir dir;
  const auto marker = dir / "finished";
  {
    const DetachedProcess process(
        {"/bin/sh",
         {"-c", "sleep 0.3; echo late; echo late >&2; echo done > '" + marker.string() + "'"},
         OutputTarget::pipe(),
         OutputTarget::pipe()});
  }
  for (int i = 0; i < 200 && testing::readFile(marker).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(testing::readFile(marker), "done\n");
}

}  // namespace
}  // namespace tarnwell
