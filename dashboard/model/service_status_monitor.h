#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <list>
#include <memory>

#include "platform/service_probe.h"

namespace tarnwell {

// Asks the caching service's status tool off the GUI thread: a loop that reports whether the
// service runs, and the one question of the start-up. Answers come back on this object's thread;
// a probe without an answer within the time limit is stopped and counts as not available.
class ServiceStatusMonitor : public QObject {
  Q_OBJECT

 public:
  ServiceStatusMonitor(std::chrono::milliseconds interval, std::chrono::milliseconds timeLimit,
                       QObject* parent = nullptr);
  ServiceStatusMonitor(const ServiceStatusMonitor&) = delete;
  ServiceStatusMonitor& operator=(const ServiceStatusMonitor&) = delete;
  // Stops the probes still running and waits for them.
  ~ServiceStatusMonitor() override;

  // Probes now, then once every interval.
  void start();
  // One loop probe, unless one is still running: a hung tool must not leave a child behind
  // every interval.
  void checkNow();
  // Whether the service is activated and active; the answer and why is logged.
  void askActive(std::function<void(bool)> done);

 signals:
  void probed(bool running);

 private:
  struct Probe;
  // `done` gets the result, or nothing when the time limit ended the probe.
  void run(std::function<void(const std::optional<ServiceProbeResult>&)> done);
  void finish(Probe* probe, const ServiceProbeResult& result);

  QTimer interval_;
  std::chrono::milliseconds timeLimit_;
  bool loopProbeRunning_ = false;
  std::list<std::unique_ptr<Probe>> probes_;
};

}  // namespace tarnwell
