#include "platform/process_runner.h"

#include <gtest/gtest.h>

#include <csignal>

#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

TEST(ProcessRunner, CapturesBothPipesAndExitStatus) {
  const auto result = runProcess({"/bin/sh",
                                  {"-c", "printf out; printf err >&2; exit 7"},
                                  OutputTarget::pipe(),
                                  OutputTarget::pipe()});
  EXPECT_EQ(result.exitStatus, 7);
  EXPECT_FALSE(result.terminationSignal);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.standardOutput, "out");
  EXPECT_EQ(result.standardError, "err");
}

TEST(ProcessRunner, PassesArgumentsLiterallyWithoutAShell) {
  const auto result =
      runProcess({"/bin/echo", {"a; rm -rf /", "$HOME", "'q'"}, OutputTarget::pipe(), {}});
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.standardOutput, "a; rm -rf / $HOME 'q'\n");
}

TEST(ProcessRunner, WritesStandardOutputToAFile) {
  testing::TempDir dir;
  const auto file = dir / "out.txt";
  const auto result = runProcess({"/bin/echo", {"hello"}, OutputTarget::toFile(file), {}});
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(testing::readFile(file), "hello\n");
}

TEST(ProcessRunner, LargeOutputOnBothStreamsDoesNotBlock) {
  const auto result =
      runProcess({"/bin/sh",
                  {"-c", "head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2"},
                  OutputTarget::pipe(),
                  OutputTarget::pipe()});
  EXPECT_EQ(result.standardOutput.size(), 1000000u);
  EXPECT_EQ(result.standardError.size(), 1000000u);
}

TEST(ProcessRunner, ReportsTheSignalThatEndedTheChild) {
  const auto result = runProcess({"/bin/sh", {"-c", "kill -TERM $$"}, {}, {}});
  ASSERT_TRUE(result.terminationSignal);
  EXPECT_EQ(*result.terminationSignal, SIGTERM);
  EXPECT_FALSE(result.succeeded());
}

TEST(ProcessRunner, StartErrorsAreThrown) {
  testing::TempDir dir;
  EXPECT_THROW(runProcess({dir / "missing-tool", {}, {}, {}}), ProcessStartError);
  EXPECT_THROW(runProcess({"/bin/echo", {}, OutputTarget::toFile(dir / "no" / "such" / "dir"), {}}),
               ProcessStartError);
}

}  // namespace
}  // namespace tarnwell
