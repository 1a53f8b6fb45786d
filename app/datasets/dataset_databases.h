#pragma once

#include <memory>
#include <optional>

#include "app/datasets/dataset_unpacker.h"
#include "data/store/connection_pool.h"

namespace tarnwell {

// The temporary pair a dataset window shows, inside the dataset folder.
struct DatasetDatabases {
  std::unique_ptr<ConnectionPool> logs;
  std::unique_ptr<ConnectionPool> metrics;
};

// Builds "logs.db" (migrated, filled from the log export when there is one) and "metrics.db"
// (a migrated copy of the snapshot, or a new empty database) in the dataset folder. Blocks for
// the whole import: call it away from the GUI thread. Logs why and gives nothing when either
// database cannot be built; the folder stays.
[[nodiscard]] std::optional<DatasetDatabases> buildDatasetDatabases(const UnpackedDataset& dataset);

}  // namespace tarnwell
