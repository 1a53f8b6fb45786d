#include "dashboard/model/service_status_monitor.h"

#include <QMetaObject>
#include <algorithm>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "Dashboard";

bool isRunning(const ServiceProbeResult& result) {
  return result.outcome == ServiceProbeResult::Outcome::reported && result.status->activated &&
         result.status->active;
}

void logAnswer(const std::optional<ServiceProbeResult>& result,
               std::chrono::milliseconds timeLimit) {
  if (!result) {
    Log::info(kCategory, strformat("AssetCacheManagerUtil not available: no answer within %lld ms",
                                   static_cast<long long>(timeLimit.count())));
    return;
  }
  switch (result->outcome) {
    case ServiceProbeResult::Outcome::notAvailable:
      Log::info(kCategory, "AssetCacheManagerUtil not available: it could not be started");
      return;
    case ServiceProbeResult::Outcome::failed:
      Log::info(kCategory,
                strformat("AssetCacheManagerUtil exited with status %d", result->exitStatus));
      return;
    case ServiceProbeResult::Outcome::unparsable:
      Log::info(kCategory, "Could not parse AssetCacheManagerUtil output");
      return;
    case ServiceProbeResult::Outcome::reported:
      Log::info(kCategory,
                strformat("Content Caching active: %s", isRunning(*result) ? "true" : "false"));
      return;
  }
}

}  // namespace

// One probe under way: its thread, the timer of its limit and whether the limit ended it.
struct ServiceStatusMonitor::Probe {
  std::function<void(const std::optional<ServiceProbeResult>&)> done;
  QTimer limit;
  bool timedOut = false;
  std::jthread thread;  // last: joined before the rest goes
};

ServiceStatusMonitor::ServiceStatusMonitor(std::chrono::milliseconds interval,
                                           std::chrono::milliseconds timeLimit, QObject* parent)
    : QObject(parent), timeLimit_(timeLimit) {
  interval_.setInterval(interval);
  connect(&interval_, &QTimer::timeout, this, &ServiceStatusMonitor::checkNow);
}

ServiceStatusMonitor::~ServiceStatusMonitor() = default;

void ServiceStatusMonitor::start() {
  checkNow();
  interval_.start();
}

void ServiceStatusMonitor::checkNow() {
  if (loopProbeRunning_) return;
  loopProbeRunning_ = true;
  run([this](const std::optional<ServiceProbeResult>& result) {
    loopProbeRunning_ = false;
    emit probed(result && isRunning(*result));
  });
}

void ServiceStatusMonitor::askActive(std::function<void(bool)> done) {
  run([this, done = std::move(done)](const std::optional<ServiceProbeResult>& result) {
    logAnswer(result, timeLimit_);
    done(result && isRunning(*result));
  });
}

void ServiceStatusMonitor::run(std::function<void(const std::optional<ServiceProbeResult>&)> done) {
  auto& probe = *probes_.emplace_back(std::make_unique<Probe>());
  Probe* const handle = &probe;
  probe.done = std::move(done);
  probe.limit.setSingleShot(true);
  connect(&probe.limit, &QTimer::timeout, this, [handle] {
    handle->timedOut = true;
    handle->thread.request_stop();
  });
  probe.limit.start(timeLimit_);
  // The answer is posted to this object, so it is dropped when the monitor goes first.
  probe.thread = std::jthread([this, handle](std::stop_token stop) {
    const ServiceProbeResult result = probeServiceStatus(std::move(stop));
    QMetaObject::invokeMethod(
        this, [this, handle, result] { finish(handle, result); }, Qt::QueuedConnection);
  });
}

void ServiceStatusMonitor::finish(Probe* probe, const ServiceProbeResult& result) {
  probe->limit.stop();
  const auto found = std::find_if(probes_.begin(), probes_.end(),
                                  [probe](const auto& owned) { return owned.get() == probe; });
  std::unique_ptr<Probe> ended = std::move(*found);
  probes_.erase(found);
  ended->thread.join();
  ended->done(ended->timedOut ? std::nullopt : std::optional<ServiceProbeResult>(result));
}

}  // namespace tarnwell
