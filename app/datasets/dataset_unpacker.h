#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace tarnwell {

// A dataset archive unpacked into its folder, with the members found in it.
struct UnpackedDataset {
  std::filesystem::path folder;  // "dataset-<UUID>": "extracted", later "logs.db", "metrics.db"
  std::optional<std::filesystem::path> logFile;
  std::optional<std::filesystem::path> metricsFile;
};

// Creates `folder`, unpacks the zip into its "extracted" subfolder (refusing path escapes, links
// out, devices, and more than `extractLimit` bytes) and looks for the log export and the metrics
// snapshot. When the archive cannot be used it logs why (category "Dataset"), removes the folder
// and gives nothing.
[[nodiscard]] std::optional<UnpackedDataset> unpackDataset(const std::filesystem::path& zipPath,
                                                           const std::filesystem::path& folder,
                                                           std::uintmax_t extractLimit);

// The first entry below `folder`, in directory order, whose name is one of `names` (a folder
// too); hidden files and folders are skipped.
[[nodiscard]] std::optional<std::filesystem::path> findFile(
    const std::filesystem::path& folder, std::initializer_list<std::string_view> names);

}  // namespace tarnwell
