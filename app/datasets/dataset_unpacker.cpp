#include "app/datasets/dataset_unpacker.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/string_format.h"
#include "platform/zip_extractor.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCategory = "Dataset";

void removeQuietly(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

std::optional<fs::path> findFile(const fs::path& folder,
                                 std::initializer_list<std::string_view> names) {
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, error);
  if (error) return std::nullopt;
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) return std::nullopt;
    const std::string name = walk->path().filename().string();
    if (name.starts_with('.')) {
      walk.disable_recursion_pending();
      continue;
    }
    if (std::find(names.begin(), names.end(), name) != names.end()) return walk->path();
  }
  return std::nullopt;
}

std::optional<UnpackedDataset> unpackDataset(const fs::path& zipPath, const fs::path& folder,
                                             std::uintmax_t extractLimit) {
  std::error_code error;
  fs::create_directories(folder, error);
  // The temporary directory may be shared (/tmp): a dataset is for this user only.
  if (!error) fs::permissions(folder, fs::perms::owner_all, error);
  if (error) {
    Log::error(kCategory,
               strformat("Failed to create temp directory: %s", error.message().c_str()));
    return std::nullopt;
  }
  const fs::path extracted = folder / "extracted";
  try {
    extractZipSafely(zipPath, extracted, extractLimit);
  } catch (const ArchiveError& failure) {
    Log::error(kCategory, strformat("Failed to extract zip: %s", failure.what()));
    removeQuietly(folder);
    return std::nullopt;
  }
  UnpackedDataset dataset{folder, findFile(extracted, {"log.ndjson", "log.json"}),
                          findFile(extracted, {"metrics.db", "metrics_snapshot.db"})};
  if (!dataset.logFile && !dataset.metricsFile) {
    Log::error(kCategory, "Dataset zip contains neither log nor metrics files");
    removeQuietly(folder);
    return std::nullopt;
  }
  return dataset;
}

}  // namespace tarnwell
