#pragma once

#include <QDir>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/datasets/dataset_window.h"
#include "app/shell/about_window.h"
#include "app/shell/main_window.h"
#include "app/shell/warning_alert.h"
#include "dashboard/model/main_dashboard_model.h"
#include "platform/launch_agent.h"

namespace tarnwell {

// The application's delegate: owns the main window's model for the life of the process and
// every dataset window opened in this run, runs the launch sequence, opens what is handed to
// the application and keeps the View menu's model following the key window. Main thread only.
class AppDelegate : public QObject {
  Q_OBJECT

 public:
  // Creates the main model first; that opens (or creates) the data folder and both databases.
  // The agents use `agentLocations`.
  AppDelegate(const MainModelOptions& options, LaunchAgentLocations agentLocations,
              QObject* parent = nullptr);
  ~AppDelegate() override;

  [[nodiscard]] DashboardViewModel& viewModel() const { return *viewModel_; }
  // The application's one handle on the opened databases and on where its agents are.
  [[nodiscard]] DatabaseManager& databases() const { return openDatabases_(); }
  [[nodiscard]] const LaunchAgentLocations& agentLocations() const { return agentLocations_; }

  // The window whose toolbar setupToolbar() installs; the first window of the application.
  void setMainWindow(MainWindow* window);

  // Runs once the main window exists: the launch sequence, in order.
  void applicationDidFinishLaunching();
  // What the launch could not do while Halvane goes on (the import helper's timer without a
  // config folder); each is also written to standard error as it happens.
  [[nodiscard]] const std::vector<WarningText>& launchWarnings() const { return launchWarnings_; }

  // Each argument (a URL or a file) in turn, by openRequestFor().
  void open(const QStringList& arguments, const QDir& workingDirectory);

  // Brings the visible About window forward, or shows a new one.
  void showAboutPanel();
  [[nodiscard]] QWidget* aboutWindow() const { return aboutWindow_; }

  // Routes to the settings window (File ▸ Settings…, "halvane://settings").
  void showSettingsWindow();
  // Routes a ".zip" archive to the dataset loader; its controller comes back through
  // appendDatasetWindow().
  void openDatasetArchive(const QByteArray& path);

  // Kept until the process ends, in opening order; never removed.
  void appendDatasetWindow(std::unique_ptr<DatasetWindow> controller);
  [[nodiscard]] const std::vector<std::unique_ptr<DatasetWindow>>& datasetWindows() const {
    return datasetWindows_;
  }

  // The key-window rule: the key dataset window's model (nothing while it loads), else the
  // main model.
  void updateActiveViewModel();
  // Installs the main toolbar once, on the main window; nothing without one.
  void setupToolbar();
  [[nodiscard]] bool toolbarConfigured() const { return toolbarConfigured_; }

 signals:
  void settingsWindowRequested();
  void datasetArchiveRequested(const QByteArray& path);
  // Launch step 2: dataset folders that earlier runs left behind are to be removed.
  void staleDatasetFoldersCleanupRequested();
  // An About or dataset window was made; it needs the menus' keys, which the main window's
  // menu bar carries only while that window is shown.
  void windowCreated(QWidget* window);

 private:
  std::function<DatabaseManager&()> openDatabases_;
  std::filesystem::path dataFolder_;
  LaunchAgentLocations agentLocations_;
  std::unique_ptr<DashboardViewModel> viewModel_;
  bool toolbarConfigured_ = false;
  QPointer<MainWindow> mainWindow_;
  QPointer<AboutWindow> aboutWindow_;
  std::vector<std::unique_ptr<DatasetWindow>> datasetWindows_;
  std::vector<WarningText> launchWarnings_;
};

}  // namespace tarnwell
