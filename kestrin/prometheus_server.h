#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "kestrin/http_handler.h"
#include "kestrin/metrics_text.h"
#include "platform/service_status.h"

namespace tarnwell {

// What a scrape reads. Each reader runs on a worker of its own and answers by `deadline`; the
// token asks it to give up early (the server is going away). Neither throws: a failed read of the
// figures is in their `failure`, a status that cannot be had is the default one.
struct ScrapeSources {
  using Clock = std::chrono::steady_clock;
  std::function<ServiceStatus(const std::stop_token&, Clock::time_point deadline)> readStatus;
  std::function<MetricsFigures(const std::stop_token&, Clock::time_point deadline)> readFigures;
  // The host label's name, read for each scrape.
  std::function<std::string()> hostName;
};

// The /metrics endpoint: one listener on all interfaces. Connections and requests run on one
// thread, the serial queue "prometheus-server", which never waits for a read: the status and the
// figures are each read on a worker of its own, started by the first scrape and kept, one read
// shared by every scrape that arrived while the previous one ran. Each scrape is answered by its
// own time budget (scrapeTimeBudget) with what has been read by then: a status not read reports
// 0, figures not read give the NOTE line. A scrape that cannot start a worker (no thread to be
// had) is answered as one whose reads failed, and the next one tries again.
class PrometheusServer {
 public:
  // A connection that has not sent its request, or not taken its response, within this
  // time is closed, so idle sockets cannot pile up.
  static constexpr int kIdleTimeoutSeconds = 10;
  static constexpr const char* kQueueLabel = "prometheus-server";
  // The workers that read the figures and the status of the scrapes.
  static constexpr const char* kFiguresThreadName = "scrape-figures";
  static constexpr const char* kStatusThreadName = "scrape-status";
  // Only this much of a request is ever read.
  static constexpr size_t kMaxRequestBytes = 8192;

  PrometheusServer(uint16_t port, ExporterCredentials credentials, ScrapeSources sources);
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
