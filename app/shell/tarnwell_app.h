#pragma once

#include <QObject>
#include <memory>

#include "app/settings/settings_window.h"
#include "app/shell/app_delegate.h"
#include "app/shell/app_menus.h"
#include "app/shell/main_window.h"
#include "app/updates/updater.h"

namespace tarnwell {

// The application as a whole: its delegate, its menus and its one main window over the main
// model. Opening URLs or files never makes another main window.
class TarnwellApp : public QObject {
  Q_OBJECT

 public:
  // `agentLocations`: where the agents' programs and unit templates are found; `updateFeed`:
  // the update check's feed, none for a build that never checks.
  TarnwellApp(const MainModelOptions& options, const LaunchAgentLocations& agentLocations,
              const QUrl& updateFeed, QObject* parent = nullptr);
  ~TarnwellApp() override;

  [[nodiscard]] AppDelegate& delegate() { return delegate_; }
  [[nodiscard]] AppMenus& menus() { return menus_; }
  [[nodiscard]] MainWindow& mainWindow() { return *mainWindow_; }
  [[nodiscard]] Updater& updater() { return *updater_; }

  // Runs the launch sequence, then shows the main window and what the launch could not do.
  void launch();
  // Shows the main window again (closed or minimised) and brings it to the front.
  void raiseMainWindow();
  // The process's one settings window, created on the first request, shown and brought to the
  // front.
  void showSettingsWindow();
  [[nodiscard]] SettingsWindow* settingsWindow() const { return settingsWindow_.get(); }
  // What a later launch handed over: its working folder, then its URLs and files (names already
  // absolute). Without any, the main window comes forward.
  void openHandedOver(const QStringList& message);

 private:
  // Opens a ".zip" archive as a dataset window; says why when there is no folder to unpack it in.
  void loadDataset(const QByteArray& path);

  Updater* updater_;
  AppDelegate delegate_;
  AppMenus menus_;
  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<SettingsWindow> settingsWindow_;
};

}  // namespace tarnwell
