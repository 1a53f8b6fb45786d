#include "app/tarnwell_app.h"

#include <QApplication>

#include "app/build_info.h"
#include "app/update_check_presenter.h"

// Resources of a static library must be registered explicitly, outside any namespace.
static void registerAppResources() { Q_INIT_RESOURCE(app); }

namespace tarnwell {

TarnwellApp::TarnwellApp(const MainModelOptions& options,
                         const std::optional<LaunchAgentLocations>& agentLocations,
                         const QUrl& updateFeed, QObject* parent)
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
  new UpdateCheckPresenter(*updater_, mainWindow_.get());
  updater_->start();
}

TarnwellApp::~TarnwellApp() = default;

void TarnwellApp::launch() {
  mainWindow_->show();
  mainWindow_->setContentSize(MainWindow::kDefaultContentSize);
  delegate_.applicationDidFinishLaunching();
}

void TarnwellApp::raiseMainWindow() {
  mainWindow_->showNormal();
  mainWindow_->raise();
  mainWindow_->activateWindow();
}

}  // namespace tarnwell
