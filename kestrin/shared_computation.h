#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tarnwell {

// Runs one computation at a time on a thread of its own. Requests that arrive while a run is
// under way wait for the next run, which starts after they arrived, and all of them share its
// result: no one gets a result older than their request, and a burst of requests costs at most
// two runs. Each request carries the instant by which it wants its answer; a run is given the
// earliest of its requests', so a request that waited for a run under way is still answered
// by its own instant.
class SharedComputation {
 public:
  using Clock = std::chrono::steady_clock;
  using Result = std::shared_ptr<const std::string>;
  // Reports its failures in its text; it must not throw. It answers by `deadline`; the token
  // asks it to give up early.
  using Compute = std::function<std::string(std::stop_token, Clock::time_point deadline)>;
  using Deliver = std::function<void(Result)>;

  // `threadName`: what tools such as top show for the thread (Linux keeps 15 characters).
  SharedComputation(std::string threadName, Compute compute);
  SharedComputation(const SharedComputation&) = delete;
  SharedComputation& operator=(const SharedComputation&) = delete;
  // Asks a run under way to stop and waits for it; requests not yet served are dropped.
  ~SharedComputation();

  // `deliver` is called on the computation's thread with the result of the next run that
  // starts after this call, a run that ends by `deadline`.
  void request(Deliver deliver, Clock::time_point deadline);

 private:
  void serve(const std::string& threadName, const std::stop_token& stop);

  Compute compute_;
  std::mutex mutex_;
  std::condition_variable_any requested_;
  std::vector<Deliver> waiting_;
  Clock::time_point earliestDeadline_ = Clock::time_point::max();
  std::jthread thread_;  // last: started once everything it uses exists
};

}  // namespace tarnwell
