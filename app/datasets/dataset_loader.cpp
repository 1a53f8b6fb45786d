#include "app/datasets/dataset_loader.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <atomic>
#include <stop_token>
#include <vector>

#include "app/background_task.h"
#include "app/datasets/dataset_databases.h"
#include "app/datasets/dataset_unpacker.h"
#include "platform/folder_tree.h"
#include "platform/system_paths.h"
#include "platform/zip_extractor.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

// What quitting must reach of one dataset: its loading work and its readers.
struct DatasetWork {
  std::stop_source stop;
  std::shared_ptr<std::atomic<bool>> readsStopped = std::make_shared<std::atomic<bool>>(false);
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

void showFailure(const fs::path& zipPath, const QString& reason) {
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Halvane"),
                              QStringLiteral("\u201C%1\u201D could not be opened as a dataset.")
                                  .arg(QString::fromStdString(zipPath.filename().string())));
  box->setObjectName(QStringLiteral("datasetFailureMessage"));
  box->setInformativeText(reason);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

Outcome<DatasetDatabases> build(const UnpackedDataset& dataset, const DatasetWork& work) {
  Outcome<DatasetDatabases> outcome;
  try {
    outcome.made = buildDatasetDatabases(dataset, work.stop.get_token(), work.readsStopped);
  } catch (const std::exception& error) {
    outcome.failure = QString::fromStdString(error.what());
  }
  if (work.stop.stop_requested()) {
    outcome.made.reset();  // its databases close before their folder goes
    removeTree(dataset.folder);
  }
  return outcome;
}

void buildAndActivate(UnpackedDataset dataset, const std::shared_ptr<DatasetWork>& work,
                      const QPointer<DatasetWindowController>& controller,
                      const fs::path& zipPath) {
  runInBackground([dataset = std::move(dataset), work] { return build(dataset, *work); },
                  [controller, work, zipPath](Outcome<DatasetDatabases> outcome) {
                    if (!controller || work->stop.stop_requested()) return;
                    if (outcome.made) {
                      controller->activate(std::move(outcome.made->logs),
                                           std::move(outcome.made->metrics));
                      return;
                    }
                    if (controller->window()) controller->window()->close();
                    showFailure(zipPath, outcome.failure);
                  });
}

}  // namespace

DatasetLoaderOptions DatasetLoaderOptions::installed() {
  const fs::path temporaryDirectory = paths::privateCacheDirectory();
  return {temporaryDirectory, defaultExtractLimit(temporaryDirectory),
          &DatabaseManager::shared().otaLookup()};
}

void DatasetLoader::load(const fs::path& zipPath, Completion done,
                         const DatasetLoaderOptions& options) {
  const fs::path folder =
      options.temporaryDirectory /
      ("dataset-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
  const OtaLookup* patches = options.patches;
  auto work = std::make_shared<DatasetWork>();
  everyDatasetWork().push_back(work);
  runInBackground(
      [zipPath, folder, limit = options.extractLimit, work] {
        Outcome<UnpackedDataset> outcome;
        try {
          outcome.made = unpackDataset(zipPath, folder, limit);
        } catch (const DatasetError& error) {
          outcome.failure = QString::fromStdString(error.what());
        }
        if (outcome.made && work->stop.stop_requested()) {
          removeTree(folder);
          outcome.made.reset();
        }
        return outcome;
      },
      [zipPath, patches, work, done = std::move(done)](Outcome<UnpackedDataset> outcome) {
        if (!outcome.made) {
          if (!work->stop.stop_requested()) showFailure(zipPath, outcome.failure);
          done(nullptr);
          return;
        }
        auto controller = std::make_unique<DatasetWindowController>(
            QString::fromStdString(zipPath.stem().string()), *patches);
        // Nobody sees a closed window's figures: its reads stop.
        QObject::connect(controller.get(), &DatasetWindowController::closed, controller.get(),
                         [flag = work->readsStopped] { flag->store(true); });
        controller->showWindow();
        buildAndActivate(std::move(*outcome.made), work, controller.get(), zipPath);
        done(std::move(controller));
      });
}

void DatasetLoader::stopAll() {
  for (const auto& work : everyDatasetWork()) {
    work->stop.request_stop();
    work->readsStopped->store(true);
  }
}

}  // namespace tarnwell
