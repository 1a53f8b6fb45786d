#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "kestrin/http_handler.h"

namespace tarnwell {

// Produces the /metrics body by `deadline`; the token asks it to give up early (the server is
// going away).
using MetricsGenerator =
    std::function<std::string(std::stop_token, std::chrono::steady_clock::time_point deadline)>;

// The /metrics endpoint: one listener on all interfaces. Connections and requests run on one
// thread, the serial queue "prometheus-server", which never waits for the figures: they are
// computed on a thread of their own, one computation shared by every scrape that arrived
// while the previous one ran, and each scrape is answered within its time budget
// (scrapeTimeBudget).
class PrometheusServer {
 public:
  // A connection that has not sent its request, or not taken its response, within this
  // time is closed, so idle sockets cannot pile up.
  static constexpr int kIdleTimeoutSeconds = 10;
  static constexpr const char* kQueueLabel = "prometheus-server";
  // The thread that computes the figures of the scrapes.
  static constexpr const char* kFiguresThreadName = "scrape-figures";
  // Only this much of a request is ever read.
  static constexpr size_t kMaxRequestBytes = 8192;

  PrometheusServer(uint16_t port, ExporterCredentials credentials,
                   MetricsGenerator generateMetrics);
  PrometheusServer(const PrometheusServer&) = delete;
  PrometheusServer& operator=(const PrometheusServer&) = delete;
  ~PrometheusServer();

  // Raises the soft descriptor limit to the hard one (a descriptor per connection), creates the
  // listening socket and starts the queue; throws std::system_error when the socket cannot be
  // created. Binding happens on the queue: once ready it prints the listening line, and when it
  // fails it prints "Listener failed: ..." and ends the process with status 1.
  void start();

  // Blocks until the listener is ready and returns the port it is bound to.
  [[nodiscard]] uint16_t waitUntilListening() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwell
