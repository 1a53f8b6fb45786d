#include "platform/system_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/owner_only.h"

namespace tarnwell::paths {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The home folder of the account's password entry; empty when it has none.
std::string passwordEntryHome() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1U << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return {};
    return found->pw_dir;
  }
}

// An XDG base folder: the variable when it is absolute, else `fallback` under the home.
std::filesystem::path baseFolder(const char* variable, const char* fallback) {
  std::filesystem::path base = environment(variable);
  if (base.is_absolute()) return base;
  return homeFolder() / fallback;
}

// Only the user may enter it: a link, a shared folder or one of another account's would let
// others read or plant files.
bool isPrivateFolder(const std::filesystem::path& folder) {
  struct stat attributes {};
  return folder.is_absolute() && ::lstat(folder.c_str(), &attributes) == 0 &&
         S_ISDIR(attributes.st_mode) && attributes.st_uid == ::geteuid() &&
         (attributes.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// A folder made for this process alone; it goes at exit if nothing was left in it.
class FreshPrivateFolder {
 public:
  FreshPrivateFolder() {
    std::string pattern = (temporaryDirectory() / "tarnwell-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "cannot create " + pattern);
    }
    path_ = pattern;
  }
  FreshPrivateFolder(const FreshPrivateFolder&) = delete;
  FreshPrivateFolder& operator=(const FreshPrivateFolder&) = delete;
  ~FreshPrivateFolder() { ::rmdir(path_.c_str()); }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::filesystem::path systemPath(std::string_view absolutePath) {
  const std::string root = environment("TARNWELL_SYSTEM_ROOT");
  const std::filesystem::path relative = std::filesystem::path(absolutePath).relative_path();
  return (root.empty() ? std::filesystem::path("/") : std::filesystem::path(root)) / relative;
}

std::filesystem::path homeFolder() {
  std::filesystem::path home = environment("HOME");
  if (!home.is_absolute()) home = passwordEntryHome();
  if (!home.is_absolute()) {
    throw NoHomeFolder(
        "no home folder: HOME is not set to an absolute path and the account's password entry "
        "names none");
  }
  // Programs make folders below the home, never the home itself.
  std::error_code error;
  if (!std::filesystem::is_directory(home, error)) {
    throw NoHomeFolder("the home folder " + home.string() + " does not exist");
  }
  return home;
}

std::filesystem::path dataFolder() {
  return baseFolder("XDG_DATA_HOME", ".local/share") / "Tarnwell";
}

std::filesystem::path userUnitFolder() {
  return baseFolder("XDG_CONFIG_HOME", ".config") / "systemd" / "user";
}

std::filesystem::path temporaryDirectory() {
  const std::string tmp = environment("TMPDIR");
  return std::filesystem::path(tmp.empty() ? "/tmp" : tmp);
}

std::filesystem::path privateTemporaryDirectory() {
  std::filesystem::path runtime = environment("XDG_RUNTIME_DIR");
  if (isPrivateFolder(runtime)) return runtime;
  // The same folder in every run, so what a killed run left is found by the next one. Made
  // here or found as a folder of the user's alone; anything else at that name (a link, another
  // account's folder, one others may enter) is not used.
  std::filesystem::path perUser =
      temporaryDirectory() / ("tarnwell-" + std::to_string(::geteuid()));
  ::mkdir(perUser.c_str(), 0700);
  if (isPrivateFolder(perUser)) return perUser;
  static const FreshPrivateFolder fresh;
  return fresh.path();
}

std::filesystem::path privateCacheDirectory() {
  std::filesystem::path folder = baseFolder("XDG_CACHE_HOME", ".cache") / "Tarnwell" / "tmp";
  if (const std::error_code error = makeOwnerOnlyFolder(folder)) {
    throw OwnerOnlyError(folder, error);
  }
  return folder;
}

std::filesystem::path executableDirectory() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path();
  return self.parent_path();
}

std::filesystem::path resourcesDirectory() {
  return (executableDirectory() / ".." / "share" / "tarnwell").lexically_normal();
}

}  // namespace tarnwell::paths
