#include "app/shell/main_window.h"

#include <QLayout>
#include <QToolBar>

#include "dashboard/views/dashboard_view.h"
#include "ui/focus_ring.h"
#include "ui/frame_minimum_size.h"
#include "ui/keyboard_navigation.h"

namespace tarnwell {

MainWindow::MainWindow(DashboardViewModel& viewModel, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Halvane"));
  setCentralWidget(new DashboardView(viewModel));
  new FrameMinimumSize(*this, kMinimumSize);
  new FocusRing(*this);
  new KeyboardNavigation(*this);
  resize(kDefaultContentSize);
}

// The toolbar holds the window's controls and cannot be hidden, so the bars offer no menu.
QMenu* MainWindow::createPopupMenu() { return nullptr; }

void MainWindow::setContentSize(QSize size) {
  layout()->activate();
  resize(this->size() + (size - centralWidget()->size()));
}

void MainWindow::addToolBarKeepingContentSize(QToolBar* toolbar) {
  resize(width(), height() + toolbar->sizeHint().height());
  addToolBar(toolbar);
}

}  // namespace tarnwell
