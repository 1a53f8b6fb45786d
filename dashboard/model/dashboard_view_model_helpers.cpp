// The runs of the import helper and the probe of the caching service. Children are QProcesses
// driven by the event loop, so the main thread never waits on one and their pipes never fill.
#include <QProcess>
#include <QStringDecoder>

#include <filesystem>
#include <memory>
#include <string>

#include "dashboard/model/dashboard_view_model.h"
#include "platform/log.h"
#include "platform/service_status.h"
#include "platform/string_format.h"
#include "platform/system_paths.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "Dashboard";

// What one run of the service tool gave.
struct ProbeOutcome {
  enum class Kind { notStarted, failed, unreadable, answered };
  Kind kind = Kind::notStarted;
  QString startError;  // for notStarted
  int exitStatus = 0;  // for failed
  bool running = false;
};

// Runs "<service tool> status --json"; `done` is called on `context`'s thread when it ends.
void runServiceProbe(QObject* context, std::function<void(const ProbeOutcome&)> done) {
  auto* process = new QProcess(context);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  auto finish = std::make_shared<std::function<void(const ProbeOutcome&)>>(std::move(done));
  QObject::connect(process, &QProcess::errorOccurred, context,
                   [process, finish](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     (*finish)({ProbeOutcome::Kind::notStarted, process->errorString(), 0, false});
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::finished, context,
                   [process, finish](int exitCode, QProcess::ExitStatus exitStatus) {
                     ProbeOutcome outcome;
                     if (exitStatus == QProcess::CrashExit || exitCode != 0) {
                       outcome.kind = ProbeOutcome::Kind::failed;
                       outcome.exitStatus = exitCode;
                     } else if (const auto status = parseServiceStatus(
                                    process->readAllStandardOutput().toStdString())) {
                       outcome.kind = ProbeOutcome::Kind::answered;
                       outcome.running = status->activated && status->active;
                     } else {
                       outcome.kind = ProbeOutcome::Kind::unreadable;
                     }
                     (*finish)(outcome);
                     process->deleteLater();
                   });
  process->start(QString::fromStdString(paths::systemPath(paths::kServiceTool).string()),
                 {QStringLiteral("status"), QStringLiteral("--json")});
}

// Strict UTF-8: a child's output that is not valid UTF-8 counts as empty text.
QString decodeTrimmed(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  return decoder.hasError() ? QString() : text.trimmed();
}

QProcess* prepareHelper(QObject* owner, const std::filesystem::path& helperPath) {
  auto* process = new QProcess(owner);
  process->setProgram(QString::fromStdString(helperPath.string()));
  process->setStandardInputFile(QProcess::nullDevice());
  return process;
}

void logHelperNotFound() { Log::error(kCategory, "drovan helper not found in app bundle"); }

}  // namespace

bool DashboardViewModel::helperExists() const {
  std::error_code ignored;
  return std::filesystem::exists(helperPath_, ignored);
}

void DashboardViewModel::triggerFirstImport() {
  if (!helperExists()) {
    logHelperNotFound();
    setError(QStringLiteral("Import helper not found in the application bundle."));
    return;
  }
  setDataState(DataState::importing);
  setError(QString());
  QProcess* process = prepareHelper(this, helperPath_);
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    setError(QStringLiteral("Failed to launch import helper: ") + process->errorString());
    setDataState(DataState::noData);
    process->deleteLater();
  });
  connect(process, &QProcess::finished, this,
          // A child killed by a signal reports the signal number as its status.
          [this, process](int exitCode) {
            finishFirstImport(exitCode,
                              process->readAllStandardOutput(), process->readAllStandardError());
            process->deleteLater();
          });
  process->start();
}

void DashboardViewModel::finishFirstImport(int status, const QByteArray& standardOutput,
                                           const QByteArray& standardError) {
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
  QProcess* process = prepareHelper(this, helperPath_);
  process->setArguments({QStringLiteral("--force")});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    setIsUpdating(false);
    process->deleteLater();
  });
  connect(process, &QProcess::finished, this, [this, process] {
    setIsUpdating(false);
    refresh();
    process->deleteLater();
  });
  process->start();
}

void DashboardViewModel::checkServiceStatus() {
  runServiceProbe(this, [this](const ProbeOutcome& outcome) {
    setIsServiceRunning(outcome.kind == ProbeOutcome::Kind::answered && outcome.running);
  });
}

void DashboardViewModel::isCachingServerActive(QObject* context, std::function<void(bool)> done) {
  runServiceProbe(context, [done = std::move(done)](const ProbeOutcome& outcome) {
    switch (outcome.kind) {
      case ProbeOutcome::Kind::notStarted:
        Log::info(kCategory, strformat("AssetCacheManagerUtil not available: %s",
                                       outcome.startError.toStdString().c_str()));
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
        Log::info(kCategory, strformat("Content Caching active: %s",
                                       outcome.running ? "true" : "false"));
        done(outcome.running);
        return;
    }
  });
}

}  // namespace tarnwell
