#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/datasets/dataset_unpacker.h"
#include "data/store/connection_pool.h"

namespace tarnwell {

// The temporary pair a dataset window shows, inside the dataset folder.
struct DatasetDatabases {
  std::unique_ptr<ConnectionPool> logs;
  std::unique_ptr<ConnectionPool> metrics;
};

// Builds "logs.db" (migrated, filled from the log export inflated straight from the archive) and
// "metrics.db" (the snapshot made safe (disarmSnapshot), then migrated by a writer that trusts
// it no more than the readers do; or a new empty database) in the dataset folder. Readers of
// both never trust the file's schema, refuse values past a few MiB, and stop once
// `readsStopped` is set. Blocks
// for the whole import: call it away from the GUI thread. A stop request ends the import at its
// next block. Logs why and throws DatasetError when either database cannot be built; the folder
// stays.
[[nodiscard]] DatasetDatabases buildDatasetDatabases(
    const UnpackedDataset& dataset, const std::stop_token& stop,
    const std::shared_ptr<const std::atomic<bool>>& readsStopped);

}  // namespace tarnwell
