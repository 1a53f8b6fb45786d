#pragma once

#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace tarnwell {

// Lowers the calling thread's scheduling priority (a nice value of kBackgroundNice) for the rest
// of its life; threads it starts afterwards inherit it. A thread cannot take the priority back
// without privileges, so only threads made for the work may call this. Failures are ignored:
// the work then runs at the normal priority.
inline constexpr int kBackgroundNice = 5;
void lowerThreadPriority();

// Runs `work` on a thread of its own at the lowered priority and waits for it, so long work and
// the threads it starts yield the processor to the user interface whenever that has something
// to do. Answers what `work` answers; rethrows what it throws.
template <class Work>
auto runAtBackgroundPriority(Work work) -> std::invoke_result_t<Work&> {
  using Result = std::invoke_result_t<Work&>;
  std::exception_ptr failure;
  std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
  std::thread([&] {
    lowerThreadPriority();
    try {
      if constexpr (std::is_void_v<Result>) {
        work();
      } else {
        result.emplace(work());
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

}  // namespace tarnwell
