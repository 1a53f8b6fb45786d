#include "drovan/run_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace tarnwell {
namespace {

using std::chrono::nanoseconds;

constexpr std::string_view kRunFolderPrefix = "drovan-";
constexpr std::string_view kProgramName = "drovan";
// The start time of a process is known in clock ticks since boot, and the boot time in wall
// clock time only as well as the two clocks agree now.
constexpr auto kStartTimeSlack = std::chrono::seconds(2);
// Field 22 of /proc/<pid>/stat, counted from the state, the first field after the name.
constexpr int kStartTimeField = 19;

nanoseconds sinceEpoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + nanoseconds(time.tv_nsec);
}

nanoseconds clockNow(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return sinceEpoch(now);
}

// The pid a run folder's name gives, or nothing for a name no run makes.
std::optional<pid_t> pidOf(const std::string& name) {
  const std::string_view digits = std::string_view(name).substr(kRunFolderPrefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

struct ProcessStart {
  std::string name;
  nanoseconds since;  // wall clock time since 1970
};

// Name and start of a live process (not a zombie) that belongs to this user.
std::optional<ProcessStart> startOfOwnProcess(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid);
  struct stat owner {};
  if (::stat(folder.c_str(), &owner) != 0 || owner.st_uid != ::geteuid()) return std::nullopt;
  std::ifstream statFile(folder + "/stat");
  std::string line;
  if (!std::getline(statFile, line)) return std::nullopt;
  // The name stands in parentheses and may hold any character, these too.
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  std::string state;
  for (int index = 0; index <= kStartTimeField && fields >> field; ++index) {
    if (index == 0) state = field;
  }
  unsigned long long ticks = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
  if (!fields || error != std::errc() || state == "Z" || state == "X") return std::nullopt;
  const long long perSecond = ::sysconf(_SC_CLK_TCK);
  const auto whole = static_cast<long long>(ticks) / perSecond;
  const auto part = static_cast<long long>(ticks) % perSecond;
  const nanoseconds afterBoot =
      std::chrono::seconds(whole) + nanoseconds(std::chrono::seconds(part)) / perSecond;
  const nanoseconds bootedAt = clockNow(CLOCK_REALTIME) - clockNow(CLOCK_BOOTTIME);
  return ProcessStart{line.substr(open + 1, close - open - 1), bootedAt + afterBoot};
}

// True while `pid` is a drovan of this user that started no later than `changed`, so it may be
// the run that made a folder last changed then; a pid given to another process since is not.
bool runMayBeAlive(pid_t pid, const timespec& changed) {
  const auto process = startOfOwnProcess(pid);
  return process && process->name == kProgramName &&
         process->since <= sinceEpoch(changed) + kStartTimeSlack;
}

void removeIfLeft(const std::filesystem::path& entry) {
  struct stat status {};
  if (::lstat(entry.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    // Held until the folder is gone, so no run can claim it meanwhile.
    const auto claim = FolderLock::tryLock(entry);
    if (!claim) return;
    // No other process has this run's pid: a folder of that name was left by an earlier one.
    const auto pid = pidOf(entry.filename().string());
    if (pid && *pid != ::getpid() && runMayBeAlive(*pid, status.st_mtim)) return;
  }
  removeTree(entry);
}

}  // namespace

void removeLeftRunFolders(const std::filesystem::path& privateFolder) {
  std::error_code error;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(privateFolder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().starts_with(kRunFolderPrefix)) {
      entries.push_back(it->path());
    }
  }
  for (const auto& entry : entries) removeIfLeft(entry);
}

RunFolder createRunFolder(const std::filesystem::path& privateFolder) {
  removeLeftRunFolders(privateFolder);
  auto folder = privateFolder / (std::string(kRunFolderPrefix) + std::to_string(::getpid()));
  // Made here or not at all: a folder of that name already there is someone else's.
  std::optional<FolderLock> claim;
  if (::mkdir(folder.c_str(), 0700) == 0) claim = FolderLock::tryLock(folder);
  if (!claim) {
    throw std::system_error(errno, std::generic_category(), "cannot create " + folder.string());
  }
  return {std::move(folder), std::move(*claim)};
}

}  // namespace tarnwell
