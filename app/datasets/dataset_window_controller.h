#pragma once

#include <QMainWindow>
#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>

#include "app/datasets/dataset_window.h"
#include "data/store/connection_pool.h"
#include "data/store/database_manager.h"

class QToolBar;
class QWidget;

namespace tarnwell {

// Owns one dataset window: its progress content while the loader builds the databases, then the
// dashboard of a dataset-mode model over them, and the toolbar that follows that state. Closing
// the window releases nothing; the controller keeps window, model and databases until it is
// destroyed. Used on the GUI thread only.
class DatasetWindowController : public QObject, public DatasetWindow {
  Q_OBJECT

 public:
  // The two spacers among the toolbar's item identifiers (the others are in toolbar_items.h).
  static constexpr const char* kSpace = "Space";
  static constexpr const char* kFlexibleSpace = "FlexibleSpace";

  // `patches` is the process's patch lookup and must outlive the controller.
  DatasetWindowController(QString datasetName, const OtaLookup& patches, QObject* parent = nullptr);
  DatasetWindowController(const DatasetWindowController&) = delete;
  DatasetWindowController& operator=(const DatasetWindowController&) = delete;
  ~DatasetWindowController() override;

  // Creates the window with its progress content and toolbar, centres and raises it.
  void showWindow();
  // Takes the temporary databases, shows their dashboard, completes the toolbar and makes the
  // model the active one; also when the window was closed meanwhile (it is then updated but not
  // shown again, and its model does not become the active one).
  void activate(std::unique_ptr<ConnectionPool> logsPool,
                std::unique_ptr<ConnectionPool> metricsPool);

  [[nodiscard]] QMainWindow* window() const override { return window_.get(); }
  [[nodiscard]] DashboardViewModel* viewModel() const override { return viewModel_.get(); }
  [[nodiscard]] const QString& datasetName() const { return datasetName_; }

  [[nodiscard]] QStringList defaultItemIdentifiers() const;
  [[nodiscard]] static QStringList allowedItemIdentifiers();

  // Removes every entry of `temporaryDirectory` whose name begins with "dataset-", except the
  // folders another running Halvane has claimed: the folders of earlier runs, called once at
  // launch, away from the GUI thread. Errors are ignored. Without an argument: in the private
  // temporary folder.
  static void cleanupStaleTempDirs(const std::filesystem::path& temporaryDirectory);
  static void cleanupStaleTempDirs();

 signals:
  // The dashboard replaced the progress content.
  void activated();
  // The window is closing; it is never shown again.
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void windowWillClose();
  void rebuildToolbar();
  [[nodiscard]] QWidget* itemForIdentifier(const QString& identifier);

  const QString datasetName_;
  const OtaLookup& patches_;
  std::unique_ptr<ConnectionPool> logsPool_;
  std::unique_ptr<ConnectionPool> metricsPool_;
  std::unique_ptr<DashboardViewModel> viewModel_;  // after the pools it reads
  std::unique_ptr<QMainWindow> window_;            // after the model its dashboard reads
  QToolBar* toolbar_ = nullptr;                    // owned by the window
};

}  // namespace tarnwell
