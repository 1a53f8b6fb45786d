// The runs of the import helper and the probe of the caching service; the main thread never
// waits on a child. The helper runs as a DetachedProcess, so a run goes on to its end (lock
// removed, completion announced) when Halvane quits; the probe is a QProcess of the model.
#include <QProcess>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "dashboard/model/dashboard_view_model.h"
#include "platform/detached_process.h"
#include "platform/log.h"
#include "platform/service_status.h"
#include "platform/string_format.h"
#include "platform/system_paths.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "Dashboard";

// What one run of the service tool gave.
struct ProbeOutcome {
  enum class Kind { notAvailable, failed, unreadable, answered };
  Kind kind = Kind::notAvailable;
  QString reason;      // for notAvailable: why it could not start or did not answer
  int exitStatus = 0;  // for failed
  bool running = false;
};

ProbeOutcome readProbe(QProcess& process, int exitCode, QProcess::ExitStatus exitStatus) {
  ProbeOutcome outcome;
  if (exitStatus == QProcess::CrashExit || exitCode != 0) {
    outcome.kind = ProbeOutcome::Kind::failed;
    outcome.exitStatus = exitCode;
  } else if (const auto status =
                 parseServiceStatus(process.readAllStandardOutput().toStdString())) {
    outcome.kind = ProbeOutcome::Kind::answered;
    outcome.running = status->activated && status->active;
  } else {
    outcome.kind = ProbeOutcome::Kind::unreadable;
  }
  return outcome;
}

// Runs "<service tool> status --json"; `done` is called once on `context`'s thread when it ends.
// A tool that has not answered within `timeout` is ended and counts as not available.
void runServiceProbe(QObject* context, std::chrono::milliseconds timeout,
                     std::function<void(const ProbeOutcome&)> done) {
  auto* process = new QProcess(context);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  auto finish = std::make_shared<std::function<void(const ProbeOutcome&)>>(std::move(done));
  auto* limit = new QTimer(process);
  limit->setSingleShot(true);
  QObject::connect(process, &QProcess::errorOccurred, context,
                   [process, limit, finish](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     limit->stop();
                     (*finish)({ProbeOutcome::Kind::notAvailable, process->errorString()});
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::finished, context,
                   [process, limit, finish](int exitCode, QProcess::ExitStatus exitStatus) {
                     limit->stop();
                     (*finish)(readProbe(*process, exitCode, exitStatus));
                     process->deleteLater();
                   });
  QObject::connect(limit, &QTimer::timeout, context, [context, process, finish, timeout] {
    QObject::disconnect(process, nullptr, context, nullptr);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
    (*finish)({ProbeOutcome::Kind::notAvailable,
               QStringLiteral("no answer within %1 ms").arg(timeout.count())});
  });
  limit->start(timeout);
  process->start(QString::fromStdString(paths::systemPath(paths::kServiceTool).string()),
                 {QStringLiteral("status"), QStringLiteral("--json")});
}

// Strict UTF-8: a child's output that is not valid UTF-8 counts as empty text.
QString decodeTrimmed(const std::string& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(QByteArrayView(bytes));
  return decoder.hasError() ? QString() : text.trimmed();
}

// Starts the helper and calls `ended` on `owner`'s thread once it has ended; nothing is called
// when `owner` goes first. Throws ProcessStartError.
void startHelper(QObject* owner, const ProcessRequest& request,
                 std::function<void(const ProcessResult&)> ended) {
  auto process = std::make_shared<DetachedProcess>(request);
  auto* watch = new QSocketNotifier(process->exitDescriptor(), QSocketNotifier::Read, owner);
  QObject::connect(watch, &QSocketNotifier::activated, owner,
                   [watch, process, ended = std::move(ended)] {
                     watch->setEnabled(false);
                     watch->deleteLater();
                     ended(process->collect());
                   });
}

void logHelperNotFound() { Log::error(kCategory, "drovan helper not found in app bundle"); }

}  // namespace

bool DashboardViewModel::helperExists() const {
  std::error_code ignored;
  return std::filesystem::exists(helperPath_, ignored);
}

void DashboardViewModel::setFirstImportRunning(bool running) {
  if (firstImportRunning_ == running) return;
  firstImportRunning_ = running;
  emit firstImportRunningChanged();
}

void DashboardViewModel::triggerFirstImport() {
  if (firstImportRunning_) {
    // The run under way ends in a refresh or an error; a second helper would only meet its lock,
    // exit as busy and drop the model to "no data" while the first one still works.
    setDataState(DataState::importing);
    setError(QString());
    return;
  }
  if (!helperExists()) {
    logHelperNotFound();
    setError(QStringLiteral("Import helper not found in the application bundle."));
    return;
  }
  setDataState(DataState::importing);
  setError(QString());
  try {
    startHelper(this, {helperPath_, {}, OutputTarget::pipe(), OutputTarget::pipe()},
                [this](const ProcessResult& run) {
                  setFirstImportRunning(false);
                  // A child killed by a signal reports the signal number as its status.
                  finishFirstImport(run.terminationSignal.value_or(run.exitStatus),
                                    run.standardOutput, run.standardError);
                });
    setFirstImportRunning(true);
  } catch (const ProcessStartError& failure) {
    setError(QStringLiteral("Failed to launch import helper: ") +
             QString::fromUtf8(failure.what()));
    setDataState(DataState::noData);
  }
}

void DashboardViewModel::finishFirstImport(int status, const std::string& standardOutput,
                                           const std::string& standardError) {
  const QString output = decodeTrimmed(standardOutput);
  const QString errorText = decodeTrimmed(standardError);
  if (status == 0) {
    Log::info(kCategory, strformat("Import helper finished: %s", output.toStdString().c_str()));
    refresh();
    return;
  }
  QString message = errorText.isEmpty() ? output : errorText;
  Log::error(kCategory,
             strformat("Import helper failed (%d): %s", status, message.toStdString().c_str()));
  if (message.isEmpty()) {
    message = QStringLiteral("Import helper exited with status %1.").arg(status);
  }
  setError(message);
  setDataState(DataState::noData);
}

void DashboardViewModel::updateData() {
  if (isUpdating_) return;
  if (!helperExists()) {
    logHelperNotFound();
    return;
  }
  setIsUpdating(true);
  try {
    startHelper(this, {helperPath_, {"--force"}, OutputTarget::null(), OutputTarget::null()},
                [this](const ProcessResult&) {
                  setIsUpdating(false);
                  refresh();
                });
  } catch (const ProcessStartError&) {
    setIsUpdating(false);
  }
}

void DashboardViewModel::checkServiceStatus() {
  // One probe at a time: a tool that hangs must not leave a child behind every interval.
  if (probeRunning_) return;
  probeRunning_ = true;
  runServiceProbe(this, probeTimeout_, [this](const ProbeOutcome& outcome) {
    probeRunning_ = false;
    setIsServiceRunning(outcome.kind == ProbeOutcome::Kind::answered && outcome.running);
  });
}

void DashboardViewModel::isCachingServerActive(std::function<void(bool)> done) {
  runServiceProbe(this, probeTimeout_, [done = std::move(done)](const ProbeOutcome& outcome) {
    switch (outcome.kind) {
      case ProbeOutcome::Kind::notAvailable:
        Log::info(kCategory, strformat("AssetCacheManagerUtil not available: %s",
                                       outcome.reason.toStdString().c_str()));
        done(false);
        return;
      case ProbeOutcome::Kind::failed:
        Log::info(kCategory,
                  strformat("AssetCacheManagerUtil exited with status %d", outcome.exitStatus));
        done(false);
        return;
      case ProbeOutcome::Kind::unreadable:
        Log::info(kCategory, "Could not parse AssetCacheManagerUtil output");
        done(false);
        return;
      case ProbeOutcome::Kind::answered:
        Log::info(kCategory,
                  strformat("Content Caching active: %s", outcome.running ? "true" : "false"));
        done(outcome.running);
        return;
    }
  });
}

}  // namespace tarnwell
