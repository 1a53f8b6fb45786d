#include "app/datasets/dataset_loader.h"

#include <QMainWindow>
#include <QPointer>
#include <QUuid>

#include "app/background_task.h"
#include "app/datasets/dataset_databases.h"
#include "app/datasets/dataset_unpacker.h"
#include "platform/system_paths.h"
#include "platform/zip_extractor.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

void buildAndActivate(UnpackedDataset dataset,
                      const QPointer<DatasetWindowController>& controller) {
  runInBackground([dataset = std::move(dataset)] { return buildDatasetDatabases(dataset); },
                  [controller](std::optional<DatasetDatabases> databases) {
                    if (!controller) return;
                    if (databases) {
                      controller->activate(std::move(databases->logs),
                                           std::move(databases->metrics));
                    } else if (controller->window()) {
                      controller->window()->close();
                    }
                  });
}

}  // namespace

DatasetLoaderOptions DatasetLoaderOptions::installed() {
  const fs::path temporaryDirectory = paths::temporaryDirectory();
  return {temporaryDirectory, defaultExtractLimit(temporaryDirectory),
          &DatabaseManager::shared().otaLookup()};
}

void DatasetLoader::load(const fs::path& zipPath, Completion done,
                         const DatasetLoaderOptions& options) {
  const fs::path folder =
      options.temporaryDirectory /
      ("dataset-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
  const OtaLookup* patches = options.patches;
  runInBackground(
      [zipPath, folder, limit = options.extractLimit] {
        return unpackDataset(zipPath, folder, limit);
      },
      [zipPath, patches, done = std::move(done)](std::optional<UnpackedDataset> dataset) {
        if (!dataset) {
          done(nullptr);
          return;
        }
        auto controller = std::make_unique<DatasetWindowController>(
            QString::fromStdString(zipPath.stem().string()), *patches);
        controller->showWindow();
        buildAndActivate(std::move(*dataset), controller.get());
        done(std::move(controller));
      });
}

}  // namespace tarnwell
