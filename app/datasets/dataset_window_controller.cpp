#include "app/datasets/dataset_window_controller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>
#include <QUuid>

#include "app/active_view_model_tracker.h"
#include "app/datasets/dataset_label.h"
#include "app/datasets/dataset_progress_view.h"
#include "app/toolbar/toolbar_date_navigation.h"
#include "app/toolbar/toolbar_items.h"
#include "app/toolbar/toolbar_period_picker.h"
#include "dashboard/model/dashboard_view_model.h"
#include "dashboard/views/dashboard_view.h"
#include "platform/folder_tree.h"
#include "platform/system_paths.h"
#include "ui/focus_ring.h"
#include "ui/frame_minimum_size.h"
#include "ui/keyboard_navigation.h"

namespace tarnwell {
namespace {

constexpr QSize kContentSize(1280, 800);
constexpr QSize kMinimumSize(1024, 768);
constexpr int kSpaceWidth = 8;

QWidget* makeSpacer(bool flexible) {
  auto* spacer = new QWidget;
  if (flexible) {
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  } else {
    spacer->setFixedWidth(kSpaceWidth);
  }
  return spacer;
}

}  // namespace

DatasetWindowController::DatasetWindowController(QString datasetName, const OtaLookup& patches,
                                                 QObject* parent)
    : QObject(parent), datasetName_(std::move(datasetName)), patches_(patches) {}

DatasetWindowController::~DatasetWindowController() = default;

void DatasetWindowController::showWindow() {
  window_ = std::make_unique<QMainWindow>();
  window_->setObjectName(QStringLiteral("datasetWindow"));
  window_->setWindowTitle(datasetName_);
  window_->setCentralWidget(new DatasetProgressView(datasetName_));
  window_->setContextMenuPolicy(Qt::PreventContextMenu);
  window_->installEventFilter(this);

  toolbar_ = new QToolBar;
  toolbar_->setObjectName(QStringLiteral("DatasetToolbar-") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  window_->addToolBar(Qt::TopToolBarArea, toolbar_);
  rebuildToolbar();
  // The content's size is below the toolbar; the minimum is the whole window's.
  new FrameMinimumSize(*window_, kMinimumSize);
  new FocusRing(*window_);
  new KeyboardNavigation(*window_);
  window_->resize(kContentSize + QSize(0, toolbar_->sizeHint().height()));

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = window_->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window_->move(frame.topLeft());
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void DatasetWindowController::activate(std::unique_ptr<ConnectionPool> logsPool,
                                       std::unique_ptr<ConnectionPool> metricsPool) {
  logsPool_ = std::move(logsPool);
  metricsPool_ = std::move(metricsPool);
  viewModel_ = std::make_unique<DashboardViewModel>(*logsPool_, *metricsPool_, patches_);
  if (window_) window_->setCentralWidget(new DashboardView(*viewModel_));
  // A window closed while loading stays hidden: the View menu must not drive its model.
  if (!window_ || window_->isVisible())
    ActiveViewModelTracker::shared().setViewModel(viewModel_.get());
  if (window_ && toolbar_) rebuildToolbar();
  emit activated();
}

QStringList DatasetWindowController::defaultItemIdentifiers() const {
  if (!viewModel_) return {kFlexibleSpace, toolbar_items::kDatasetLabel};
  return allowedItemIdentifiers();
}

QStringList DatasetWindowController::allowedItemIdentifiers() {
  return {toolbar_items::kPeriodSelector, kSpace, toolbar_items::kDateNavigation, kFlexibleSpace,
          toolbar_items::kDatasetLabel};
}

void DatasetWindowController::rebuildToolbar() {
  toolbar_->clear();
  for (const QString& identifier : defaultItemIdentifiers()) {
    if (QWidget* item = itemForIdentifier(identifier)) {
      item->setObjectName(identifier);
      toolbar_->addWidget(item);
    }
  }
}

QWidget* DatasetWindowController::itemForIdentifier(const QString& identifier) {
  if (identifier == kSpace) return makeSpacer(false);
  if (identifier == kFlexibleSpace) return makeSpacer(true);
  if (identifier == toolbar_items::kDatasetLabel) return new DatasetLabel(datasetName_);
  if (!viewModel_) return nullptr;
  if (identifier == toolbar_items::kPeriodSelector) return new ToolbarPeriodPicker(*viewModel_);
  if (identifier == toolbar_items::kDateNavigation) return new ToolbarDateNavigation(*viewModel_);
  return nullptr;
}

bool DatasetWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.get() && event->type() == QEvent::Close) windowWillClose();
  return QObject::eventFilter(watched, event);
}

void DatasetWindowController::windowWillClose() {
  ActiveViewModelTracker& tracker = ActiveViewModelTracker::shared();
  if (tracker.viewModel() == viewModel_.get()) tracker.setViewModel(nullptr);
  emit closed();
}

void DatasetWindowController::cleanupStaleTempDirs(
    const std::filesystem::path& temporaryDirectory) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator entries(temporaryDirectory, error);
  if (error) return;
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return;
    if (!entries->path().filename().string().starts_with("dataset-")) continue;
    // A folder that another running Halvane still works in is claimed by it.
    if (entries->is_directory(error) && !entries->is_symlink(error) &&
        !FolderLock::tryLock(entries->path())) {
      continue;
    }
    removeTree(entries->path());
  }
}

void DatasetWindowController::cleanupStaleTempDirs() {
  try {
    cleanupStaleTempDirs(paths::privateCacheDirectory());
  } catch (const std::system_error&) {
    // Nothing of ours to clean where there is no private folder.
  }
}

}  // namespace tarnwell
