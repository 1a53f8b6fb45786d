#pragma once

#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace tarnwell {

// What one read gave: its value, or the description of the error it failed with.
template <class T>
struct ReadOutcome {
  std::optional<T> value;
  std::string failure;
};

// One thread that runs a model's blocking database reads in order, so the GUI thread never waits
// for one. Each outcome is handed to its callback on the receiver's thread. Destruction lets the
// running read end, drops the reads still queued and calls nothing back.
class ReadWorker {
 public:
  explicit ReadWorker(QObject* receiver);
  ReadWorker(const ReadWorker&) = delete;
  ReadWorker& operator=(const ReadWorker&) = delete;
  ~ReadWorker();

  // `read` runs on the worker and may throw; `done` gets its ReadOutcome on the receiver's thread.
  template <class Read, class Done>
  void run(Read read, Done done) {
    using Value = std::invoke_result_t<Read&>;
    enqueue([receiver = receiver_, read = std::move(read), done = std::move(done)]() mutable {
      auto outcome = std::make_shared<ReadOutcome<Value>>();
      try {
        outcome->value.emplace(read());
      } catch (const std::exception& failure) {
        outcome->failure = failure.what();
      }
      QMetaObject::invokeMethod(
          receiver, [done, outcome] { done(std::move(*outcome)); }, Qt::QueuedConnection);
    });
  }

 private:
  void enqueue(std::function<void()> task);
  void serve();

  QObject* receiver_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the queue exists
};

}  // namespace tarnwell
