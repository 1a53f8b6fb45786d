#include "kestrin/shared_computation.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

namespace tarnwell {

SharedComputation::SharedComputation(std::string threadName, Compute compute)
    : compute_(std::move(compute)),
      thread_([this, name = std::move(threadName)](const std::stop_token& stop) {
        serve(name, stop);
      }) {}

SharedComputation::~SharedComputation() {
  thread_.request_stop();
  thread_.join();
}

void SharedComputation::request(Deliver deliver, Clock::time_point deadline) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(deliver));
    earliestDeadline_ = std::min(earliestDeadline_, deadline);
  }
  requested_.notify_one();
}

void SharedComputation::serve(const std::string& threadName, const std::stop_token& stop) {
  pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
  for (;;) {
    std::vector<Deliver> batch;
    Clock::time_point deadline;
    {
      std::unique_lock lock(mutex_);
      if (!requested_.wait(lock, stop, [this] { return !waiting_.empty(); })) return;
      batch.swap(waiting_);
      deadline = std::exchange(earliestDeadline_, Clock::time_point::max());
    }
    const auto result = std::make_shared<const std::string>(compute_(stop, deadline));
    for (const auto& deliver : batch) deliver(result);
  }
}

}  // namespace tarnwell
