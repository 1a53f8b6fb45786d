#pragma once

#include <cstdint>
#include <memory>

#include "kestrin/http_handler.h"

namespace tarnwell {

// The /metrics endpoint: one listener on all interfaces and one thread, the serial queue
// "prometheus-server", on which every connection and every request run one at a time.
class PrometheusServer {
 public:
  // A connection that has not sent its request, or not taken its response, within this
  // time is closed, so idle sockets cannot pile up.
  static constexpr int kIdleTimeoutSeconds = 10;
  static constexpr const char* kQueueLabel = "prometheus-server";
  // Only this much of a request is ever read.
  static constexpr size_t kMaxRequestBytes = 8192;

  PrometheusServer(uint16_t port, ExporterCredentials credentials,
                   MetricsGenerator generateMetrics);
  PrometheusServer(const PrometheusServer&) = delete;
  PrometheusServer& operator=(const PrometheusServer&) = delete;
  ~PrometheusServer();

  // Creates the listening socket and starts the queue; throws std::system_error when the socket
  // cannot be created. Binding happens on the queue: once ready it prints the listening line,
  // and when it fails it prints "Listener failed: ..." and ends the process with status 1.
  void start();

  // Blocks until the listener is ready and returns the port it is bound to.
  [[nodiscard]] uint16_t waitUntilListening() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwell
