/*
 * Runs the application's launch and routes requests. The constructor builds the main dashboard
 * model and refreshes it whenever the application becomes active. applicationDidFinishLaunching()
 * asks for stale folders to be cleaned, seeds thresholds, registers the import helper and then, on
 * a later event-loop turn, installs the toolbar and picks the active model. Settings and archive
 * requests are passed on as signals. Dataset windows come back through appendDatasetWindow(), and
 * updateActiveViewModel() points the shared tracker at the key window's model.
 */
#include "app/shell/app_delegate.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <cstdio>
#include <utility>

#include "app/active_view_model_tracker.h"
#include "app/shell/import_helper_registration.h"
#include "app/shell/open_request.h"
#include "app/shell/threshold_seeding.h"
#include "app/toolbar/main_toolbar.h"
#include "platform/computer_name.h"
#include "platform/link_speed.h"
#include "platform/log.h"
#include "platform/printable_name.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "App";

// The timer that starts imports cannot be registered, but everything else works.
WarningText noTimerWarning(const LaunchAgentError& failure,
                           const std::filesystem::path& dataFolder) {
  // The description and the folder path go through printableName before being shown.
  return {QStringLiteral("Halvane could not register the import helper's timer."),
          QString::fromStdString(printableName(
              failure.description + ". Halvane goes on with the data folder " +
              dataFolder.string() + "; imports run only when started from Halvane."))};
}

}  // namespace

AppDelegate::AppDelegate(const MainModelOptions& options, LaunchAgentLocations agentLocations,
                         QObject* parent)
    : QObject(parent),
      openDatabases_(options.openDatabases),
      dataFolder_(options.dataFolder),
      agentLocations_(std::move(agentLocations)),
      viewModel_(makeMainDashboardModel(options)) {
  connect(qApp, &QGuiApplication::applicationStateChanged, viewModel_.get(),
          [model = viewModel_.get()](Qt::ApplicationState state) {
            // Each return to the foreground lets the main model react.
            if (state == Qt::ApplicationActive) model->applicationDidBecomeActive();
          });
}

// The About window has no parent and is not deleted on close, so the delegate deletes it; a null
// QPointer makes this do nothing.
AppDelegate::~AppDelegate() { delete aboutWindow_; }

void AppDelegate::setMainWindow(MainWindow* window) { mainWindow_ = window; }

void AppDelegate::applicationDidFinishLaunching() {
  Log::info(kCategory, "App launched");
  emit staleDatasetFoldersCleanupRequested();
  // Queued: the rule reads the key window once Qt has settled the change.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, &AppDelegate::updateActiveViewModel,
          Qt::QueuedConnection);
  // Both run to their end before launching finishes; the model is open, so are the databases.
  const DatabaseManager& databases = openDatabases_();
  // The link-speed probe is passed as a function, and seeding decides whether to call it.
  seedDefaultThresholds(databases, detectMaxLinkSpeed);
  LaunchAgent importAgent = LaunchAgent::drovan(agentLocations_);
  if (const auto failure = registerImportHelperIfNeeded(databases, importAgent);
      failure && failure->cause == LaunchAgentError::Cause::noUnitFolder) {
    const WarningText& warning =
        launchWarnings_.emplace_back(noTimerWarning(*failure, dataFolder_));
    // Started from a terminal, the user reads it there too.
    std::fprintf(stderr, "%s %s\n", qPrintable(warning.text), qPrintable(warning.details));
  }
  // Runs on a later turn of the event loop, once the main window exists.
  QMetaObject::invokeMethod(
      this,
      [this] {
        setupToolbar();
        updateActiveViewModel();
      },
      Qt::QueuedConnection);
}

void AppDelegate::open(const QStringList& arguments, const QDir& workingDirectory) {
  for (const QString& argument : arguments) {
    // Each argument is handled alone, so one that is ignored does not stop the rest.
    const OpenRequest request = openRequestFor(argument, workingDirectory);
    switch (request.kind) {
      case OpenRequest::Kind::showSettings:
        showSettingsWindow();
        break;
      case OpenRequest::Kind::openDataset:
        openDatasetArchive(request.archivePath);
        break;
      case OpenRequest::Kind::ignore:
        break;
    }
  }
}

void AppDelegate::showAboutPanel() {
  // A visible About window is only brought forward.
  if (aboutWindow_ && aboutWindow_->isVisible()) {
    aboutWindow_->raise();
    aboutWindow_->activateWindow();
    return;
  }
  // A closed but undeleted window is replaced by a new one built from fresh info.
  delete aboutWindow_;
  aboutWindow_ = new AboutWindow(halvaneAboutInfo());
  // Emitted before show() so the menus' shortcuts are attached by the time the window appears.
  emit windowCreated(aboutWindow_);
  aboutWindow_->show();
  aboutWindow_->raise();
  aboutWindow_->activateWindow();
}

void AppDelegate::showSettingsWindow() { emit settingsWindowRequested(); }

void AppDelegate::openDatasetArchive(const QByteArray& path) { emit datasetArchiveRequested(path); }

void AppDelegate::appendDatasetWindow(std::unique_ptr<DatasetWindow> controller) {
  // A controller without a window is still kept, but nothing is announced for it.
  if (QWidget* window = controller->window()) emit windowCreated(window);
  datasetWindows_.push_back(std::move(controller));
}

void AppDelegate::updateActiveViewModel() {
  auto& tracker = ActiveViewModelTracker::shared();
  const QWidget* key = QApplication::activeWindow();
  if (key) {
    for (const auto& controller : datasetWindows_) {
      // The first dataset window that is the key window wins, and its model is used even while it
      // is null during loading.
      if (controller->window() == key) {
        tracker.setViewModel(controller->viewModel());
        return;
      }
    }
  }
  // With no key window, or a key window that is not a dataset window, the main model is active.
  tracker.setViewModel(viewModel_.get());
}

void AppDelegate::setupToolbar() {
  // Installs at most once, and does nothing if the main window was never set or has been
  // destroyed.
  if (toolbarConfigured_ || !mainWindow_) return;
  toolbarConfigured_ = true;
  const auto name = computerName();
  // Without a computer name the toolbar is given nullopt.
  mainWindow_->addToolBarKeepingContentSize(makeMainToolbar(
      *viewModel_, name ? std::optional(QString::fromStdString(*name)) : std::nullopt,
      mainWindow_));
}

}  // namespace tarnwell
