#include "dashboard/model/import_helper_runs.h"

#include <QSocketNotifier>
#include <QStringDecoder>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "platform/detached_process.h"
#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "Dashboard";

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

// Nothing for a run that succeeded, else the message to show; both are logged.
std::optional<QString> firstImportFailure(const ProcessResult& run) {
  // A child killed by a signal reports the signal number as its status.
  const int status = run.terminationSignal.value_or(run.exitStatus);
  const QString output = decodeTrimmed(run.standardOutput);
  const QString errorText = decodeTrimmed(run.standardError);
  if (status == 0) {
    Log::info(kCategory, strformat("Import helper finished: %s", output.toStdString().c_str()));
    return std::nullopt;
  }
  QString message = errorText.isEmpty() ? output : errorText;
  Log::error(kCategory,
             strformat("Import helper failed (%d): %s", status, message.toStdString().c_str()));
  if (message.isEmpty()) {
    message = QStringLiteral("Import helper exited with status %1.").arg(status);
  }
  return message;
}

}  // namespace

ImportHelperRuns::ImportHelperRuns(std::filesystem::path helperPath, QObject* parent)
    : QObject(parent), helperPath_(std::move(helperPath)) {}

bool ImportHelperRuns::helperExists() const {
  std::error_code ignored;
  return std::filesystem::exists(helperPath_, ignored);
}

void ImportHelperRuns::startFirstImport(
    std::function<void(const std::optional<QString>& failure)> ended) {
  startHelper(this, {helperPath_, {}, OutputTarget::pipe(), OutputTarget::pipe()},
              [this, ended = std::move(ended)](const ProcessResult& run) {
                setFirstImportRunning(false);
                ended(firstImportFailure(run));
              });
  setFirstImportRunning(true);
}

void ImportHelperRuns::startUpdate(std::function<void()> ended) {
  startHelper(this, {helperPath_, {"--force"}, OutputTarget::null(), OutputTarget::null()},
              [ended = std::move(ended)](const ProcessResult&) { ended(); });
}

void ImportHelperRuns::setFirstImportRunning(bool running) {
  if (firstImportRunning_ == running) return;
  firstImportRunning_ = running;
  emit firstImportRunningChanged();
}

}  // namespace tarnwell
