#include "app/datasets/dataset_unpacker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "app/datasets/dataset_folder.h"
#include "data/store/database_files.h"
#include "platform/folder_tree.h"
#include "platform/log.h"
#include "platform/string_format.h"
#include "platform/zip_extractor.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCategory = "Dataset";

// The folders this process works in, claimed until it ends.
void holdUntilExit(FolderLock lock) {
  static std::mutex mutex;
  static std::vector<FolderLock> held;
  const std::lock_guard guard(mutex);
  held.push_back(std::move(lock));
}

bool isHidden(const std::string& name) {
  return name.starts_with('.') || name.find("/.") != std::string::npos;
}

std::string_view lastPart(const std::string& name) {
  const size_t slash = name.rfind('/');
  return std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
}

[[noreturn]] void refuse(const std::string& logLine, const std::string& reason) {
  Log::error(kCategory, logLine);
  throw DatasetError(reason);
}

}  // namespace

std::optional<ZipMember> findMember(const std::vector<ZipMember>& members,
                                    std::initializer_list<std::string_view> names) {
  for (const ZipMember& member : members) {
    if (member.type != ZipMember::Type::file || isHidden(member.name)) continue;
    if (std::find(names.begin(), names.end(), lastPart(member.name)) != names.end()) return member;
  }
  return std::nullopt;
}

UnpackedDataset unpackDataset(const fs::path& zipPath, const fs::path& folder,
                              std::uintmax_t extractLimit, const std::stop_token& stop) {
  // A new folder of our own: an existing one, or a link in its place, is never used.
  std::optional<FolderLock> lock;
  if (::mkdir(folder.c_str(), 0700) == 0) lock = FolderLock::tryLock(folder);
  if (!lock) {
    const std::string reason = std::strerror(errno);
    Log::error(kCategory, strformat("Failed to create temp directory: %s", reason.c_str()));
    throw DatasetError("Could not create a folder for it: " + reason);
  }
  holdUntilExit(std::move(*lock));

  DatasetFolder owned(folder);  // goes again unless the archive can be used
  try {
    const std::vector<ZipMember> members = checkZipCatalog(zipPath, ZipLimits{extractLimit}, stop);
    UnpackedDataset dataset{folder, zipPath, findMember(members, {"log.ndjson", "log.json"}),
                            false};
    const auto metrics = findMember(members, {"metrics.db", "metrics_snapshot.db"});
    if (!dataset.logMember && !metrics) {
      refuse("Dataset zip contains neither log nor metrics files",
             "It contains neither a log export nor a metrics snapshot.");
    }
    if (metrics) {
      extractZipMember(zipPath, *metrics, folder / kMetricsDatabaseFile, stop);
      dataset.hasMetrics = true;
    }
    owned.keep();
    return dataset;
  } catch (const ArchiveStopped&) {
    throw DatasetError("stopped");
  } catch (const ArchiveError& failure) {
    refuse(strformat("Failed to extract zip: %s", failure.what()), failure.what());
  }
}

}  // namespace tarnwell
