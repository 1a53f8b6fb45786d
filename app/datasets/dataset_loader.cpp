#include "app/datasets/dataset_loader.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <atomic>
#include <optional>
#include <stop_token>
#include <vector>

#include "app/background_task.h"
#include "app/datasets/dataset_databases.h"
#include "app/datasets/dataset_folder.h"
#include "app/datasets/dataset_unpacker.h"
#include "platform/background_priority.h"
#include "platform/printable_name.h"
#include "platform/system_paths.h"
#include "platform/zip_extractor.h"
#include "ui/plain_message_box.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

// What quitting must reach of one dataset: its loading work and its readers.
struct DatasetWork {
  std::stop_source stop;
  std::shared_ptr<std::atomic<bool>> readsStopped = std::make_shared<std::atomic<bool>>(false);

  void stopAll() {
    stop.request_stop();
    readsStopped->store(true);
  }
};

std::vector<std::shared_ptr<DatasetWork>>& everyDatasetWork() {
  static std::vector<std::shared_ptr<DatasetWork>> work;
  return work;
}

// One step's result: what it made, or why it failed.
template <class Made>
struct Outcome {
  std::optional<Made> made;
  QString failure;
};

// A name from outside, escaped, as the user reads it.
QString shownName(const fs::path& name) {
  return QString::fromStdString(printableName(name.native()));
}

// At most kShownChars characters of a name, or of a reason ending in one: a longer one keeps its
// start and its end. The journal has the whole.
QString middleElided(const QString& text) {
  constexpr qsizetype kShownChars = 160;
  if (text.size() <= kShownChars) return text;
  qsizetype head = kShownChars / 2;
  qsizetype tail = kShownChars / 2;
  if (text.at(head - 1).isHighSurrogate()) --head;
  if (text.at(text.size() - tail).isLowSurrogate()) --tail;
  return text.left(head) + QStringLiteral("\u2026") + text.right(tail);
}

void showFailure(const fs::path& zipPath, const QString& reason) {
  auto* box = new QMessageBox;
  box->setTextFormat(Qt::PlainText);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("Halvane"));
  box->setText(QStringLiteral("\u201C%1\u201D could not be opened as a dataset.")
                   .arg(middleElided(shownName(zipPath.filename()))));
  box->setObjectName(QStringLiteral("datasetFailureMessage"));
  box->setInformativeText(middleElided(reason));
  makeMessageBoxPlain(*box);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

// A dataset ready for its window. The folder comes first, so the databases close before it
// can go.
struct LoadedDataset {
  DatasetFolder folder;
  DatasetDatabases databases;
};

// Unpacks and builds on a worker: every step ends at a stop request. From the moment the folder
// exists until the window shows the dashboard, it is owned: any failure or stop removes it.
Outcome<LoadedDataset> unpackAndBuild(const fs::path& zipPath, const fs::path& folder,
                                      std::uintmax_t extractLimit, const DatasetWork& work) {
  Outcome<LoadedDataset> outcome;
  try {
    outcome.made = runAtBackgroundPriority([&] {
      const UnpackedDataset dataset =
          unpackDataset(zipPath, folder, extractLimit, work.stop.get_token());
      DatasetFolder owned(dataset.folder);
      DatasetDatabases databases =
          buildDatasetDatabases(dataset, work.stop.get_token(), work.readsStopped);
      return LoadedDataset{std::move(owned), std::move(databases)};
    });
  } catch (const std::exception& error) {
    outcome.failure = QString::fromStdString(error.what());
  }
  // Built just before a stop: gone here, as quitting may not wait for the GUI thread's turn.
  if (work.stop.stop_requested()) outcome.made.reset();
  return outcome;
}

}  // namespace

DatasetLoaderOptions DatasetLoaderOptions::installed() {
  const fs::path temporaryDirectory = paths::privateCacheDirectory();
  return {temporaryDirectory, defaultExtractLimit(temporaryDirectory),
          &DatabaseManager::shared().otaLookup()};
}

void DatasetLoader::load(const fs::path& zipPath, const Completion& done,
                         const DatasetLoaderOptions& options) {
  const fs::path folder =
      options.temporaryDirectory /
      ("dataset-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
  auto work = std::make_shared<DatasetWork>();
  everyDatasetWork().push_back(work);
  // The window and its progress show before the archive is even read.
  auto controller =
      std::make_unique<DatasetWindowController>(shownName(zipPath.stem()), *options.patches);
  // Nobody sees a closed window's figures: its load and its reads stop, as when quitting.
  QObject::connect(controller.get(), &DatasetWindowController::closed, controller.get(),
                   [work] { work->stopAll(); });
  controller->showWindow();
  const QPointer<DatasetWindowController> watched = controller.get();
  done(std::move(controller));
  runInBackground([zipPath, folder, limit = options.extractLimit,
                   work] { return unpackAndBuild(zipPath, folder, limit, *work); },
                  [watched, work, zipPath](Outcome<LoadedDataset> outcome) {
                    // Stopped, or its window gone: what was built goes with its folder.
                    if (!watched || work->stop.stop_requested()) return;
                    if (outcome.made) {
                      watched->activate(std::move(outcome.made->databases.logs),
                                        std::move(outcome.made->databases.metrics));
                      // Shown: the folder stays until the next launch.
                      outcome.made->folder.keep();
                      return;
                    }
                    if (watched->window()) watched->window()->close();
                    showFailure(zipPath, outcome.failure);
                  });
}

void DatasetLoader::stopAll() {
  for (const auto& work : everyDatasetWork()) work->stopAll();
}

}  // namespace tarnwell
