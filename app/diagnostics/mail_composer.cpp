/*
 * Delivers a diagnostics archive to the user. canCompose() checks that xdg-email is executable and
 * that xdg-mime names a mailto handler. composeEmail() opens a draft with subject, body,
 * attachment and recipient when mail is available and the launch starts. Otherwise it copies the
 * archive into the desktop folder and reveals the copy. revealInFileManager asks the FileManager1
 * service on the session D-Bus to highlight the file, and opens the file's folder when it cannot.
 */
#include "app/diagnostics/mail_composer.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "platform/process_runner.h"
#include "platform/system_paths.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMailTool = "/usr/bin/xdg-email";
constexpr std::string_view kMimeTool = "/usr/bin/xdg-mime";
constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";

// QString::fromStdString reads the path's narrow string as UTF-8.
QString toQString(const fs::path& path) { return QString::fromStdString(path.string()); }

void openFolderOf(const fs::path& file) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(file.parent_path())));
}

}  // namespace

const char* const MailComposer::kBody =
    "Hi,\n\nPlease find attached the diagnostic data from my Caching Server.\n\nIssue "
    "description:\n[Please describe what you observed or any issues you're "
    "experiencing]\n\nThanks!";

MailComposer::Options MailComposer::Options::installed() {
  return {TARNWELL_DIAGNOSTICS_RECIPIENT,
          QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString(),
          revealInFileManager};
}

MailComposer::MailComposer(Options options) : options_(std::move(options)) {}

bool MailComposer::canCompose() {
  // Without an executable mail tool no draft can open, so the mime query is skipped.
  if (::access(paths::systemPath(kMailTool).c_str(), X_OK) != 0) return false;
  try {
    const ProcessResult handler = runProcess({paths::systemPath(kMimeTool),
                                              {"query", "default", "x-scheme-handler/mailto"},
                                              OutputTarget::pipe(),
                                              OutputTarget::null()});
    // Requires a successful exit and some non-whitespace output; a blank answer means no mailto
    // handler is set.
    return handler.succeeded() &&
           handler.standardOutput.find_first_not_of(" \t\r\n") != std::string::npos;
  } catch (const ProcessStartError&) {
    return false;
  }
}

std::optional<QString> MailComposer::composeEmail(const fs::path& archive,
                                                  bool mailAvailable) const {
  // A draft that fails to launch falls through to the Desktop copy, so the user still gets the
  // file.
  if (mailAvailable && openDraft(archive)) return std::nullopt;
  return saveToDesktop(archive);
}

bool MailComposer::openDraft(const fs::path& archive) const {
  // Detached: a mail client started by xdg-email may run for as long as the user keeps it open.
  return QProcess::startDetached(
      toQString(paths::systemPath(kMailTool)),
      {QStringLiteral("--subject"), QString::fromUtf8(kSubject), QStringLiteral("--body"),
       QString::fromUtf8(kBody), QStringLiteral("--attach"), toQString(archive),
       QString::fromStdString(options_.recipient)});
}

std::optional<QString> MailComposer::saveToDesktop(const fs::path& archive) const {
  // The copy keeps the archive's file name, for example the collector's
  // CachingServerDiagnostics.zip, directly in the desktop folder.
  const fs::path copy = options_.desktopFolder / archive.filename();
  std::error_code error;
  // A desktop without its folder yet gets one, as the file manager would make it.
  fs::create_directories(options_.desktopFolder, error);
  // copy_file refuses an existing target by default, so an older copy is removed first. Each call
  // resets error, so the check below reports the copy's outcome.
  fs::remove(copy, error);
  fs::copy_file(archive, copy, error);
  if (error) {
    return QStringLiteral("Could not save zip to Desktop: ") +
           QString::fromStdString(error.message());
  }
  // Reveals only after a successful copy; the returned notice tells the user where the file went.
  options_.reveal(copy);
  return QStringLiteral(
      "Mail is not configured. The diagnostic zip has been saved to your Desktop.");
}

void revealInFileManager(const fs::path& file) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a connected session bus, names stays null and the code falls back to opening the
  // folder.
  const QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
  const QString service = QString::fromLatin1(kFileManagerService);
  // An activatable file manager that is not yet running counts too; the bus can start it for the
  // call.
  if (names && (names->isServiceRegistered(service).value() ||
                names->activatableServiceNames().value().contains(service))) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                       service, QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(toQString(file)).toString()} << QString();
    // A registered file manager may still fail to start or refuse the call: then the folder opens.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [file](QDBusPendingCallWatcher* finished) {
                       if (finished->isError()) openFolderOf(file);
                       finished->deleteLater();
                     });
    return;
  }
  openFolderOf(file);
}

}  // namespace tarnwell
