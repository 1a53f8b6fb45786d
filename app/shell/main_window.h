#pragma once

#include <QMainWindow>
#include <optional>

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
  // on top. The size is worked out from the bars' own heights, never from the window's size of
  // the moment, which a window manager answers late.
  void setContentSize(QSize size);
  // Adds the toolbar and grows the window by its height, so the dashboard keeps the size last
  // asked for (its present size when none was).
  void addToolBarKeepingContentSize(QToolBar* toolbar);

  QMenu* createPopupMenu() override;

 private:
  [[nodiscard]] int barsHeight() const;

  std::optional<QSize> contentSize_;
};

}  // namespace tarnwell
