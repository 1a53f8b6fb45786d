#include "kestrin/shared_computation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <new>
#include <vector>

namespace tarnwell {
namespace {

using namespace std::chrono_literals;

using TextComputation = SharedComputation<std::string>;

// Hands a request's result to the test thread.
TextComputation::Deliver into(std::promise<TextComputation::Result>& promise) {
  return [&promise](TextComputation::Result result) { promise.set_value(std::move(result)); };
}

// Deadlines of the requests, as instants far from now so that no clock reading matters.
const auto kBase = TextComputation::Clock::now() + 1h;

TEST(SharedComputationTest, RequestsDuringARunShareTheNextRunByTheEarliestOfTheirDeadlines) {
  std::promise<void> firstStarted;
  std::promise<void> releaseFirst;
  std::shared_future<void> released = releaseFirst.get_future().share();
  int runs = 0;
  std::vector<TextComputation::Clock::time_point> deadlines;
  TextComputation computation(
      "test", [&](const std::stop_token&, TextComputation::Clock::time_point deadline) {
        deadlines.push_back(deadline);
        if (++runs == 1) {
          firstStarted.set_value();
          released.wait();
        }
        return "run " + std::to_string(runs);
      });

  std::promise<TextComputation::Result> early, late1, late2;
  computation.request(into(early), kBase + 5s);
  firstStarted.get_future().wait();
  computation.request(into(late1), kBase + 9s);
  computation.request(into(late2), kBase + 7s);
  releaseFirst.set_value();

  EXPECT_EQ(*early.get_future().get(), "run 1");
  const auto first = late1.get_future().get();
  const auto second = late2.get_future().get();
  EXPECT_EQ(*first, "run 2");
  EXPECT_EQ(first, second);  // one computation, one shared text
  std::promise<TextComputation::Result> afterwards;
  computation.request(into(afterwards), kBase + 8s);
  EXPECT_EQ(*afterwards.get_future().get(), "run 3");
  // A run answers by the earliest deadline of its own requests, never one of an earlier batch.
  EXPECT_EQ(deadlines, (std::vector{kBase + 5s, kBase + 7s, kBase + 8s}));
}

// A request answered by its own deadline before its run began (a scrape whose time ran out) must
// not leave the requests that share its run with no time.
TEST(SharedComputationTest, RequestWhoseDeadlineHasPassedDoesNotCutItsRunShort) {
  std::promise<void> firstStarted;
  std::promise<void> releaseFirst;
  std::shared_future<void> released = releaseFirst.get_future().share();
  std::vector<TextComputation::Clock::time_point> deadlines;
  TextComputation computation(
      "test", [&](const std::stop_token&, TextComputation::Clock::time_point deadline) {
        deadlines.push_back(deadline);
        if (deadlines.size() == 1) {
          firstStarted.set_value();
          released.wait();
        }
        return std::string("run");
      });
  std::promise<TextComputation::Result> first, passed, ahead;
  computation.request(into(first), kBase);
  firstStarted.get_future().wait();
  computation.request(into(passed), TextComputation::Clock::now() - 1s);
  computation.request(into(ahead), kBase + 7s);
  releaseFirst.set_value();
  const auto shared = passed.get_future().get();
  EXPECT_EQ(shared, ahead.get_future().get());
  (void)first.get_future().get();
  EXPECT_EQ(deadlines, (std::vector{kBase, kBase + 7s}));
}

TEST(SharedComputationTest, RunShortOfMemoryDeliversNothingAndTheWorkerServesOn) {
  int runs = 0;
  std::promise<void> firstStarted;
  TextComputation computation(
      "test", [&](const std::stop_token&, TextComputation::Clock::time_point) -> std::string {
        if (++runs == 1) {
          firstStarted.set_value();
          throw std::bad_alloc();
        }
        return "run " + std::to_string(runs);
      });
  std::atomic<bool> firstDelivered{false};
  computation.request([&](const TextComputation::Result&) { firstDelivered = true; }, kBase);
  firstStarted.get_future().wait();
  std::promise<TextComputation::Result> second;
  computation.request(into(second), kBase);
  // One worker runs the requests in order: the second's delivery comes after the first run.
  EXPECT_EQ(*second.get_future().get(), "run 2");
  EXPECT_FALSE(firstDelivered);
}

TEST(SharedComputationTest, GoingAwayStopsARunThatHangs) {
  std::promise<void> started;
  std::promise<TextComputation::Result> delivered;
  const auto begin = std::chrono::steady_clock::now();
  {
    TextComputation computation(
        "test", [&](const std::stop_token& stop, TextComputation::Clock::time_point) {
          started.set_value();
          std::mutex mutex;
          std::unique_lock lock(mutex);
          std::condition_variable_any().wait(lock, stop, [] { return false; });
          return std::string("stopped");
        });
    computation.request(into(delivered), kBase);
    started.get_future().wait();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 60s);  // the run never ends by itself
  EXPECT_EQ(*delivered.get_future().get(), "stopped");
}

}  // namespace
}  // namespace tarnwell
