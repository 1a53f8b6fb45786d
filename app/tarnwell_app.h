#pragma once

#include <QObject>
#include <memory>

#include "app/app_delegate.h"
#include "app/app_menus.h"
#include "app/main_window.h"

namespace tarnwell {

// The application as a whole: its delegate, its menus and its one main window over the main
// model. Opening URLs or files never makes another main window.
class TarnwellApp : public QObject {
  Q_OBJECT

 public:
  explicit TarnwellApp(const MainModelOptions& options, QObject* parent = nullptr);
  ~TarnwellApp() override;

  [[nodiscard]] AppDelegate& delegate() { return delegate_; }
  [[nodiscard]] AppMenus& menus() { return menus_; }
  [[nodiscard]] MainWindow& mainWindow() { return *mainWindow_; }

  // Shows the main window, then runs the launch sequence.
  void launch();
  // Shows the main window again (closed or minimised) and brings it to the front.
  void raiseMainWindow();

 private:
  AppDelegate delegate_;
  AppMenus menus_;
  std::unique_ptr<MainWindow> mainWindow_;
};

}  // namespace tarnwell
