#include "app/tarnwell_app.h"

#include <QApplication>

// Resources of a static library must be registered explicitly, outside any namespace.
static void registerAppResources() { Q_INIT_RESOURCE(app); }

namespace tarnwell {

TarnwellApp::TarnwellApp(const MainModelOptions& options, QObject* parent)
    : QObject(parent),
      delegate_(options),
      menus_(delegate_),
      mainWindow_(std::make_unique<MainWindow>(delegate_.viewModel())) {
  registerAppResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/halvane.svg")));
  // Main, dataset, About and settings windows all count.
  QApplication::setQuitOnLastWindowClosed(true);
  menus_.install(*mainWindow_->menuBar());
  delegate_.setMainWindow(mainWindow_.get());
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
