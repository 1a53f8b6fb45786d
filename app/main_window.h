#pragma once

#include <QMainWindow>

namespace tarnwell {

class DashboardViewModel;

// Halvane's main window: its content is the dashboard of the main model.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(DashboardViewModel& viewModel, QWidget* parent = nullptr);
};

}  // namespace tarnwell
