#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string_view>
#include <vector>

#include "platform/zip_catalog.h"

namespace tarnwell {

// Why an archive cannot be opened as a dataset, in a line for the user.
class DatasetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A dataset archive checked and prepared in its folder: the metrics snapshot, when there is one,
// written as "metrics.db"; the log export left in the archive, to be inflated straight into the
// import.
struct UnpackedDataset {
  std::filesystem::path folder;  // "dataset-<UUID>": "metrics.db", later "logs.db"
  std::filesystem::path archive;
  std::optional<ZipMember> logMember;
  bool hasMetrics = false;
};

// Creates `folder` (0700, claimed by this process until it ends, so no clean-up of another
// Halvane takes it), checks the whole archive from one read of its central directory before
// anything is written, finds the log export and the metrics snapshot among its members and
// writes only the snapshot, never past its declared size. When the archive cannot be used it
// logs why (category "Dataset"), removes the folder and throws DatasetError with the reason;
// once `stop` is requested it removes the folder and throws DatasetError without a log line.
// Unpacked, the folder is the caller's to remove.
[[nodiscard]] UnpackedDataset unpackDataset(const std::filesystem::path& zipPath,
                                            const std::filesystem::path& folder,
                                            std::uintmax_t extractLimit,
                                            const std::stop_token& stop = {});

// The first file member, in archive order, whose last name part is one of `names`; members in
// hidden folders or with hidden names are passed over.
[[nodiscard]] std::optional<ZipMember> findMember(const std::vector<ZipMember>& members,
                                                  std::initializer_list<std::string_view> names);

}  // namespace tarnwell
