#include "kestrin/scrape_readings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/support/hang_limit.h"

namespace tarnwell {
namespace {

// The status read waits for the figures to be read: it sees them read only if both run at once,
// as they must for a hung status tool to leave the reads their time.
TEST(ScrapeReadings, TheFiguresAreReadWhileTheStatusToolRuns) {
  std::mutex mutex;
  std::condition_variable changed;
  bool figuresRead = false;
  const ScrapeReadings readings = readScrape(
      [&] {
        std::unique_lock lock(mutex);
        ServiceStatus status;
        status.active = changed.wait_for(lock, std::chrono::milliseconds(testing::kHangLimitMs),
                                         [&] { return figuresRead; });
        return status;
      },
      [&] {
        {
          const std::lock_guard lock(mutex);
          figuresRead = true;
        }
        changed.notify_all();
        MetricsFigures figures;
        figures.failure = "read";
        return figures;
      });
  EXPECT_TRUE(readings.status.active);
  EXPECT_EQ(readings.figures.failure, "read");
}

}  // namespace
}  // namespace tarnwell
