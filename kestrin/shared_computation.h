#pragma once

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwell {

// Runs one computation at a time on a worker thread of its own, started by the first request and
// kept for every later one. Requests that arrive while a run is under way wait for the next run,
// which starts after they arrived, and all of them share its result: no one gets a result older
// than their request, and a burst of requests costs at most two runs. Each request carries the
// instant by which it wants its answer; a run is given the earliest of its requests' that has not
// passed, so a request that waited for a run under way is still answered by its own instant.
template <typename Value>
class SharedComputation {
 public:
  using Clock = std::chrono::steady_clock;
  using Result = std::shared_ptr<const Value>;
  // Reports its failures in its value; it must not throw. It answers by `deadline`; the token
  // asks it to give up early.
  using Compute = std::function<Value(const std::stop_token&, Clock::time_point deadline)>;
  using Deliver = std::function<void(Result)>;

  // `threadName`: what tools such as top show for the worker (Linux keeps 15 characters).
  SharedComputation(std::string_view threadName, Compute compute)
      : threadName_(threadName.substr(0, 15)), compute_(std::move(compute)) {}
  SharedComputation(const SharedComputation&) = delete;
  SharedComputation& operator=(const SharedComputation&) = delete;
  // Asks a run under way to stop and waits for it; requests not yet served are dropped.
  ~SharedComputation() = default;

  // `deliver` is called on the worker with the result of the next run that starts after this
  // call, a run that ends by `deadline`; a run short of memory delivers nothing and the worker
  // serves on. Throws std::system_error or std::bad_alloc when the worker cannot be started or
  // the request cannot be kept; a later request tries again.
  void request(Deliver deliver, Clock::time_point deadline) {
    {
      std::lock_guard lock(mutex_);
      if (!worker_.joinable()) {
        worker_ = std::jthread([this](const std::stop_token& stop) { serve(stop); });
      }
      waiting_.push_back({std::move(deliver), deadline});
    }
    requested_.notify_one();
  }

 private:
  void serve(const std::stop_token& stop) {
    pthread_setname_np(pthread_self(), threadName_.c_str());
    for (;;) {
      std::vector<Request> batch;
      {
        std::unique_lock lock(mutex_);
        if (!requested_.wait(lock, stop, [this] { return !waiting_.empty(); })) return;
        batch.swap(waiting_);
      }
      try {
        const auto result = std::make_shared<const Value>(compute_(stop, deadlineOf(batch)));
        for (const auto& request : batch) request.deliver(result);
      } catch (const std::exception&) {
        // Out of memory: the run delivers nothing, and its requesters keep their own deadlines.
      }
    }
  }

  struct Request {
    Deliver deliver;
    Clock::time_point deadline;
  };

  // The earliest deadline still ahead. A request whose time is up was answered without this run
  // or cannot be in time, so it does not cut the others' run short; when every request's time
  // is up, the run has none either.
  static Clock::time_point deadlineOf(const std::vector<Request>& batch) {
    const auto now = Clock::now();
    auto deadline = Clock::time_point::max();
    for (const auto& request : batch) {
      if (request.deadline > now) deadline = std::min(deadline, request.deadline);
    }
    return deadline == Clock::time_point::max() ? now : deadline;
  }

  const std::string threadName_;
  const Compute compute_;
  std::mutex mutex_;
  std::condition_variable_any requested_;
  std::vector<Request> waiting_;
  std::jthread worker_;  // last: stopped and joined before everything it uses goes away
};

}  // namespace tarnwell
