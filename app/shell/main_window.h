#pragma once

#include <QMainWindow>

namespace tarnwell {

class DashboardViewModel;

// Halvane's main window: its content is the dashboard of the main model.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr QSize kDefaultContentSize{1280, 800};
  // The whole window's, frame, menu bar and toolbar included.
  static constexpr QSize kMinimumSize{1024, 768};

  explicit MainWindow(DashboardViewModel& viewModel, QWidget* parent = nullptr);

  // Resizes the window so its dashboard gets `size`, above its minimum; menus and toolbar come
  // on top.
  void setContentSize(QSize size);
  // Grows the window by the toolbar's height and adds it, so the dashboard keeps its size.
  void addToolBarKeepingContentSize(QToolBar* toolbar);

  QMenu* createPopupMenu() override;
};

}  // namespace tarnwell
