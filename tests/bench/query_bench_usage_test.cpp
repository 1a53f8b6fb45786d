#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process_runner.h"

namespace tarnwell {
namespace {

// A mistyped command line must print the usage, never start generating millions of rows into a
// folder named after the typo.
TEST(QueryBenchUsageTest, OptionsAndBadArgumentsPrintTheUsage) {
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    bool usageOnStandardOutput;
  } cases[] = {
      {{"--help"}, 0, true},
      {{"-h"}, 0, true},
      {{}, 2, false},
      {{"--rows"}, 2, false},
      {{"folder", "many"}, 2, false},
      {{"folder", "0"}, 2, false},
      {{"folder", "10", "extra"}, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
    ProcessRequest request(QUERY_BENCH_BINARY, c.arguments, OutputTarget::pipe(),
                           OutputTarget::pipe());
    request.timeLimit = std::chrono::seconds(10);
    const ProcessResult run = runProcess(request);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    const std::string& usage = c.usageOnStandardOutput ? run.standardOutput : run.standardError;
    EXPECT_EQ(usage.rfind("usage: query_bench <folder> [rows]\n", 0), 0u);
  }
}

}  // namespace
}  // namespace tarnwell
