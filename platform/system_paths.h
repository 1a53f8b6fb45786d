#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tarnwell::paths {

// Fixed paths of the machine the caching service runs on, as absolute paths of that machine.
inline constexpr std::string_view kLogTool = "/usr/bin/log";
inline constexpr std::string_view kSqliteTool = "/usr/bin/sqlite3";
inline constexpr std::string_view kServiceTool = "/usr/bin/AssetCacheManagerUtil";
inline constexpr std::string_view kServiceMetricsDatabase =
    "/Library/Application Support/Apple/AssetCache/Metrics/Metrics.db";
inline constexpr std::string_view kNetworkDevices = "/sys/class/net";
inline constexpr std::string_view kMachineInfo = "/etc/machine-info";
inline constexpr std::string_view kSystemctl = "/usr/bin/systemctl";

// A fixed system path resolved under TARNWELL_SYSTEM_ROOT (default "/"), so tests can run the
// real code against a fake root holding fake tools.
[[nodiscard]] std::filesystem::path systemPath(std::string_view absolutePath);

// No usable home folder; what() says why. A std::system_error, so callers that handle a folder
// that cannot be made handle this too.
class NoHomeFolder : public std::system_error {
 public:
  explicit NoHomeFolder(std::string description)
      : std::system_error(std::make_error_code(std::errc::no_such_file_or_directory)),
        description_(std::move(description)) {}
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

// $HOME when it is absolute, else the home folder of the account's password entry (plugin
// runners and service managers may start a program without HOME). Throws NoHomeFolder when
// neither names one, or the one named is not an existing folder.
[[nodiscard]] std::filesystem::path homeFolder();

// ${XDG_DATA_HOME:-$HOME/.local/share}/Tarnwell, always absolute (a relative XDG_DATA_HOME is
// ignored, as the base-directory rules say); not created here. Throws NoHomeFolder.
[[nodiscard]] std::filesystem::path dataFolder();

// ${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user, where per-user units live; not created here.
// Throws NoHomeFolder.
[[nodiscard]] std::filesystem::path userUnitFolder();

// $TMPDIR, else /tmp.
[[nodiscard]] std::filesystem::path temporaryDirectory();

// The user's own temporary folder, which no other account can enter: $XDG_RUNTIME_DIR when it is
// a real folder of this user's with no access for others, else "tarnwell-<uid>" in
// temporaryDirectory() (created mode 0700, kept between runs) when it is such a folder, else a
// fresh folder made once per process with mkdtemp there (mode 0700, removed at exit when empty).
// Throws std::system_error when that last folder cannot be made.
[[nodiscard]] std::filesystem::path privateTemporaryDirectory();

// A folder of the user's own for large files nobody else may read (datasets, the diagnostics
// archive): "Tarnwell/tmp" in ${XDG_CACHE_HOME:-$HOME/.cache}, on disk rather than in the
// RAM-backed runtime folder, and the same in every run, so what a run leaves can be found again.
// Created mode 0700 when missing; throws std::system_error when it cannot be made, is a link, or
// belongs to another account, and NoHomeFolder.
[[nodiscard]] std::filesystem::path privateCacheDirectory();

// Folder of the running executable; the helpers live beside Halvane.
[[nodiscard]] std::filesystem::path executableDirectory();

// Read-only resources shipped with the programs: ../share/tarnwell from the executable.
[[nodiscard]] std::filesystem::path resourcesDirectory();

}  // namespace tarnwell::paths
