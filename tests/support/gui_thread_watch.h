#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace tarnwell::testing {

// A timer that should fire every 10 ms on the GUI thread; the longest gap between two of its
// ticks is how long the event loop was kept from painting and answering the user.
class GuiThreadWatch {
 public:
  static constexpr int kTickMs = 10;

  GuiThreadWatch() {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      longestPause_ = std::max(longestPause_, now - lastTick_);
      lastTick_ = now;
    });
    timer_.start(kTickMs);
  }

  [[nodiscard]] qint64 longestPauseMs() const { return longestPause_; }

 private:
  QElapsedTimer clock_;
  QTimer timer_;
  qint64 lastTick_ = 0;
  qint64 longestPause_ = 0;
};

}  // namespace tarnwell::testing
