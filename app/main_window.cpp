#include "app/main_window.h"

#include "dashboard/views/dashboard_view.h"

namespace tarnwell {

MainWindow::MainWindow(DashboardViewModel& viewModel, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Halvane"));
  // The dashboard's minimum size becomes the window's.
  setCentralWidget(new DashboardView(viewModel));
  resize(1280, 800);
}

}  // namespace tarnwell
