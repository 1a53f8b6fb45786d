#pragma once

#include <filesystem>

#include "platform/folder_tree.h"

namespace tarnwell {

// The folder of one automatic run, "drovan-" + its pid in the user's private temporary folder,
// claimed for as long as the run lives, so that another run can tell it from one left behind.
struct RunFolder {
  std::filesystem::path path;
  FolderLock claim;
};

// Removes what earlier runs left in `privateFolder` (every "drovan-" entry whose run is gone),
// then makes this run's folder new and claims it. Throws std::system_error when it cannot be
// made.
[[nodiscard]] RunFolder createRunFolder(const std::filesystem::path& privateFolder);

// Removes every "drovan-" entry of `privateFolder` but the folders a live run may still work in:
// one claimed, or one whose pid is a drovan of this user that started before the folder last
// changed (an earlier build that does not claim its folder). Failures are silent.
void removeLeftRunFolders(const std::filesystem::path& privateFolder);

}  // namespace tarnwell
