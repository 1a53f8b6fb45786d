#include "app/shell/main_window.h"

#include <QLayout>
#include <QToolBar>

#include "dashboard/views/dashboard_view.h"

namespace tarnwell {

MainWindow::MainWindow(DashboardViewModel& viewModel, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Halvane"));
  // The dashboard's minimum size becomes the window's.
  setCentralWidget(new DashboardView(viewModel));
  resize(kDefaultContentSize);
}

void MainWindow::setContentSize(QSize size) {
  layout()->activate();
  resize(this->size() + (size - centralWidget()->size()));
}

void MainWindow::addToolBarKeepingContentSize(QToolBar* toolbar) {
  resize(width(), height() + toolbar->sizeHint().height());
  addToolBar(toolbar);
}

}  // namespace tarnwell
