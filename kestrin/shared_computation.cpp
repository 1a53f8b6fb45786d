#include "kestrin/shared_computation.h"

#include <pthread.h>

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

void SharedComputation::request(Deliver deliver) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(deliver));
  }
  requested_.notify_one();
}

void SharedComputation::serve(const std::string& threadName, const std::stop_token& stop) {
  pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
  for (;;) {
    std::vector<Deliver> batch;
    {
      std::unique_lock lock(mutex_);
      if (!requested_.wait(lock, stop, [this] { return !waiting_.empty(); })) return;
      batch.swap(waiting_);
    }
    const auto result = std::make_shared<const std::string>(compute_(stop));
    for (const auto& deliver : batch) deliver(result);
  }
}

}  // namespace tarnwell
