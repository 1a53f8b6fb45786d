#include "app/shell/main_window.h"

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
  contentSize_ = size;
  resize(size.width(), size.height() + barsHeight());
}

void MainWindow::addToolBarKeepingContentSize(QToolBar* toolbar) {
  const QSize content = contentSize_.value_or(centralWidget()->size());
  addToolBar(toolbar);
  setContentSize(content);
}

// The menu bar and the toolbars sit above the dashboard, one under the other.
int MainWindow::barsHeight() const {
  int height = menuWidget() ? menuWidget()->sizeHint().height() : 0;
  for (const QToolBar* bar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
    if (toolBarArea(bar) == Qt::TopToolBarArea) height += bar->sizeHint().height();
  }
  return height;
}

}  // namespace tarnwell
