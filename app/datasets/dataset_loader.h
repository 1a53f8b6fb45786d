#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/datasets/dataset_window_controller.h"
#include "data/store/database_manager.h"

namespace tarnwell {

// Where datasets are unpacked and how much they may take. The defaults are the installed ones;
// tests and benchmarks point them elsewhere.
struct DatasetLoaderOptions {
  std::filesystem::path temporaryDirectory;  // holds the "dataset-<UUID>" folders
  std::uintmax_t extractLimit = 0;           // bytes an archive may unpack to
  const OtaLookup* patches = nullptr;        // must outlive every controller

  // The private temporary folder, half the free space there (at most 64 GiB), the shared
  // database manager's patches.
  [[nodiscard]] static DatasetLoaderOptions installed();
};

// Opens a ".zip" archive holding a log export and/or a metrics snapshot as a dataset window over
// temporary databases of its own; nothing reaches the user's databases.
class DatasetLoader {
 public:
  using Completion = std::function<void(std::unique_ptr<DatasetWindowController>)>;

  DatasetLoader() = delete;

  // Returns at once: the window opens with its progress content and `done` gets its
  // controller before the archive is read. The archive is then checked, prepared and imported
  // on a worker; on the GUI thread the controller is activated, or its window closed with a
  // message naming the archive and the reason when the archive cannot be used or the databases
  // could not be built, its folder removed before the message shows. Once its window closes, the
  // dataset's reads stop, and so does its load, removing its folder as quitting does. Only a
  // dataset whose dashboard showed keeps its folder, until the next launch.
  static void load(const std::filesystem::path& zipPath, const Completion& done,
                   const DatasetLoaderOptions& options = DatasetLoaderOptions::installed());

  // For quitting: every load still running stops at its next step and removes its folder, and
  // every dataset's reads stop. GUI thread only.
  static void stopAll();
};

}  // namespace tarnwell
