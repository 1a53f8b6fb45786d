#include "app/shell/tarnwell_app.h"

#include <QApplication>
#include <QDir>
#include <optional>
#include <system_error>

#include "app/background_task.h"
#include "app/build_info.h"
#include "app/datasets/dataset_loader.h"
#include "app/diagnostics/diagnostics_collector.h"
#include "app/shell/warning_alert.h"
#include "app/updates/check_for_updates_presenter.h"
#include "platform/log.h"
#include "platform/printable_name.h"
#include "platform/string_format.h"

// Resources of a static library must be registered explicitly, outside any namespace.
static void registerAppResources() { Q_INIT_RESOURCE(app); }

namespace tarnwell {

TarnwellApp::TarnwellApp(const MainModelOptions& options,
                         const LaunchAgentLocations& agentLocations, const QUrl& updateFeed,
                         QObject* parent)
    : QObject(parent),
      updater_(new Updater(updateFeed, QString::fromLatin1(kHalvaneVersion), this)),
      delegate_(options, agentLocations),
      menus_(delegate_, *updater_),
      mainWindow_(std::make_unique<MainWindow>(delegate_.viewModel())) {
  registerAppResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/halvane.svg")));
  // Main, dataset, About and settings windows all count.
  QApplication::setQuitOnLastWindowClosed(true);
  menus_.install(*mainWindow_->menuBar());
  delegate_.setMainWindow(mainWindow_.get());
  new CheckForUpdatesPresenter(*updater_, mainWindow_.get());
  connect(&delegate_, &AppDelegate::settingsWindowRequested, this,
          &TarnwellApp::showSettingsWindow);
  connect(&delegate_, &AppDelegate::staleDatasetFoldersCleanupRequested, this, [] {
    // A leftover of a million entries takes seconds to remove.
    runInBackground(
        [] {
          DatasetWindowController::cleanupStaleTempDirs();
          return true;
        },
        [](bool) {});
  });
  connect(&delegate_, &AppDelegate::datasetArchiveRequested, this, &TarnwellApp::loadDataset);
  // Work on datasets stops at its next step, so quitting does not wait for it.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [] {
    DatasetLoader::stopAll();
    DiagnosticsOptions::stopAll();
  });
  updater_->start();
}

TarnwellApp::~TarnwellApp() = default;

void TarnwellApp::launch() {
  mainWindow_->setContentSize(MainWindow::kDefaultContentSize);
  delegate_.applicationDidFinishLaunching();
  // Shown after the launch steps queued their toolbar, so the window is mapped once at its
  // whole size: a window manager may drop a resize that comes while it takes a window on.
  QMetaObject::invokeMethod(
      this,
      [this] {
        mainWindow_->show();
        for (const WarningText& warning : delegate_.launchWarnings()) {
          showWarningAlert(*mainWindow_, warning, QStringLiteral("launchWarning"));
        }
      },
      Qt::QueuedConnection);
}

void TarnwellApp::loadDataset(const QByteArray& path) {
  std::optional<DatasetLoaderOptions> options;
  try {
    options = DatasetLoaderOptions::installed();
  } catch (const std::system_error& error) {
    // No private folder to unpack into: no home folder for it, or something unusable there.
    Log::error("Dataset", strformat("Failed to create temp directory: %s", error.what()));
    const std::filesystem::path archive = path.toStdString();
    showWarningAlert(*mainWindow_,
                     {QStringLiteral("\u201C%1\u201D could not be opened as a dataset.")
                          .arg(QString::fromStdString(printableName(archive.filename().native()))),
                      QString::fromStdString(printableName(
                          std::string("Could not create a folder for it: ") + error.what()))},
                     QStringLiteral("datasetFolderWarning"));
    return;
  }
  DatasetLoader::load(
      path.toStdString(),
      [this](std::unique_ptr<DatasetWindowController> controller) {
        if (controller) delegate_.appendDatasetWindow(std::move(controller));
      },
      *options);
}

void TarnwellApp::showSettingsWindow() {
  if (!settingsWindow_) {
    const LaunchAgentLocations& agents = delegate_.agentLocations();
    settingsWindow_ = std::make_unique<SettingsWindow>(
        delegate_.viewModel(), *updater_,
        SettingsServices{delegate_.databases(), SecretStore::exporterPassword(),
                         LaunchAgent::drovan(agents), LaunchAgent::kestrin(agents)});
    menus_.attachShortcuts(*settingsWindow_);
  }
  // A minimised window comes back too; its fixed size is never maximised.
  settingsWindow_->showNormal();
  settingsWindow_->raise();
  settingsWindow_->activateWindow();
}

void TarnwellApp::raiseMainWindow() {
  mainWindow_->showNormal();
  mainWindow_->raise();
  mainWindow_->activateWindow();
}

void TarnwellApp::openHandedOver(const QStringList& message) {
  if (message.size() <= 1) {
    raiseMainWindow();
    return;
  }
  delegate_.open(message.mid(1), QDir(message.first()));
}

}  // namespace tarnwell
