#include "platform/system_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace tarnwell::paths {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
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

std::filesystem::path dataFolder() {
  const std::string base = environment("XDG_DATA_HOME");
  if (!base.empty()) return std::filesystem::path(base) / "Tarnwell";
  return std::filesystem::path(environment("HOME")) / ".local" / "share" / "Tarnwell";
}

std::filesystem::path userUnitFolder() {
  const std::string base = environment("XDG_CONFIG_HOME");
  if (!base.empty()) return std::filesystem::path(base) / "systemd" / "user";
  return std::filesystem::path(environment("HOME")) / ".config" / "systemd" / "user";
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
  const std::string cache = environment("XDG_CACHE_HOME");
  const std::filesystem::path base = cache.empty()
                                         ? std::filesystem::path(environment("HOME")) / ".cache"
                                         : std::filesystem::path(cache);
  std::filesystem::path folder = base / "Tarnwell" / "tmp";
  std::error_code error;
  std::filesystem::create_directories(base / "Tarnwell", error);
  if (error) throw std::system_error(error, "Cannot create " + folder.string());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::system_error(errno, std::generic_category(), "Cannot create " + folder.string());
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot read " + folder.string());
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    throw std::system_error(EPERM, std::generic_category(),
                            folder.string() + " is not a folder of this user's own");
  }
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot protect " + folder.string());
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
