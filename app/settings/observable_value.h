#pragma once

#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarnwell {

// One piece of window state with listeners that run after every real change. While held (during
// a load) assignments are silent; release() then runs the listeners once when the value ends
// different from what they last saw. Listeners read value() themselves, so a listener that
// assigns again (a cleaning handler) leaves later listeners seeing the final value.
template <class T>
class ObservableValue {
 public:
  using Listener = std::function<void()>;

  explicit ObservableValue(T initial = T()) : value_(initial), announced_(std::move(initial)) {}
  ObservableValue(const ObservableValue&) = delete;
  ObservableValue& operator=(const ObservableValue&) = delete;

  [[nodiscard]] const T& value() const { return value_; }

  // Listeners run in the order they were added; the owner's handler is added first.
  void onChange(Listener listener) { listeners_.push_back(std::move(listener)); }

  void set(T value) {
    value_ = std::move(value);
    if (!held_) announce();
  }

  void hold() { held_ = true; }
  void release() {
    held_ = false;
    announce();
  }

 private:
  static bool same(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
      // A stored "nan" must not look like a change on every load.
      return a == b || (std::isnan(a) && std::isnan(b));
    } else {
      return a == b;
    }
  }

  void announce() {
    if (same(value_, announced_)) return;
    announced_ = value_;
    for (const Listener& listener : listeners_) listener();
  }

  T value_;
  T announced_;
  bool held_ = false;
  std::vector<Listener> listeners_;
};

}  // namespace tarnwell
