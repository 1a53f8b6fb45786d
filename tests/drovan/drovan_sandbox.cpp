/*
 * Builds a throwaway world in which the drovan tests start programs and then inspect what they
 * left behind. The constructor lays out the home, data, shared temporary and private runtime
 * folders under a TempDir. It installs the `log` script and a link to sqlite3 under the system
 * root, and fills a metrics database. usePrivateDirectory, confineTo, runAs and setEnvironment
 * change only what later runs see. runProgram forks a child that takes on that environment,
 * account and limits before exec, and sends the child's output to numbered files that are read
 * back after it ends.
 */
#include "tests/drovan/drovan_sandbox.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>

#include "data/store/reference_time.h"

// Read by environment() so each child starts from this process's variables.
extern char** environ;

namespace tarnwell::testing {
namespace {

// Finds the root as two folders above the script's own location. It writes one argument per line
// to log-arguments and records the octal modes of the file its standard output goes to and of that
// file's folder. It prints log-export, or nothing if that file is missing, and exits with the
// number in log-exit-status, or 0 if there is none.
constexpr const char* kFakeLog = R"sh(root=$(dirname "$0")/../..
printf '%s\n' "$@" > "$root/log-arguments"
out=$(readlink /proc/$$/fd/1)
echo "$(stat -L -c %a /proc/$$/fd/1) $(stat -c %a "$(dirname "$out")")" > "$root/log-access"
echo "log: the tool's own messages are never shown" >&2
cat "$root/log-export" 2>/dev/null
exit "$(cat "$root/log-exit-status" 2>/dev/null || echo 0)")sh";

// Row n gets 1000000·n bytes from cache, 250000·n from origin and a creation date n hours ago. Row
// 3, for example, gets 3000000, 750000 and referenceNow(-10800).
void createServiceDatabase(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(
      "CREATE TABLE ZMETRIC (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
      "ZBYTESFROMCACHETOCLIENT INTEGER, ZBYTESFROMORIGINTOCLIENT INTEGER, "
      "ZCREATIONDATE TIMESTAMP)");
  SQLite::Statement insert(db, "INSERT INTO ZMETRIC VALUES (?, 1, 1, ?, ?, ?)");
  for (int row = 1; row <= DrovanSandbox::kServiceRows; ++row) {
    insert.bind(1, row);
    insert.bind(2, int64_t{1000000} * row);
    insert.bind(3, int64_t{250000} * row);
    insert.bind(4, referenceNow(-3600.0 * row));
    insert.exec();
    // Without the reset, the next exec of the same prepared statement could not run again.
    insert.reset();
  }
}

}  // namespace

// tmp_ can be built from dir_ because dir_ is declared first in the class.
DrovanSandbox::DrovanSandbox() : tmp_(dir_ / "tmp") {
  std::filesystem::create_directories(dir_ / "home");
  std::filesystem::create_directories(dir_ / "data");
  std::filesystem::create_directories(tmp_);
  // Other accounts reach the shared folder through the sandbox, as they reach /tmp.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  // Sticky like /tmp: any account may create entries here, but only an entry's owner may remove
  // it.
  std::filesystem::permissions(tmp_,
                               std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  // Private folder "run", 0700, becomes XDG_RUNTIME_DIR until usePrivateDirectory is called again.
  usePrivateDirectory("run");
  root_.installTool(paths::kLogTool, kFakeLog);
  // The real sqlite3 is reached through the system root, so drovan's backups of the service
  // database truly run.
  std::filesystem::create_symlink("/usr/bin/sqlite3", root_.file(paths::kSqliteTool));
  createServiceDatabase(serviceDatabase());
}

// The previous private folder stays on disk; only later runs and runFolders switch to the new one.
// A folder made after runAs is not handed to that account.
void DrovanSandbox::usePrivateDirectory(const std::string& name) {
  private_ = dir_ / name;
  std::filesystem::create_directories(private_);
  // Sets the mode outright to 0700, whatever the umask gave.
  std::filesystem::permissions(private_, std::filesystem::perms::owner_all);
}

// A second call replaces the earlier limits; they are applied in the child just before exec.
void DrovanSandbox::confineTo(const std::filesystem::path& unitFile) { limits_.emplace(unitFile); }

void DrovanSandbox::runAs(uid_t account) {
  account_ = account;
  // The uid is also used as the gid.
  for (const auto& folder : {dir_ / "home", dir_ / "data", private_}) {
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> paths{folder};
    // Every path is collected before any change, and the top folder itself is included.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      paths.push_back(entry.path());
    }
    for (const auto& path : paths) {
      // lchown hands over a link itself, never what it points to. The first failure throws and
      // leaves the paths already handed over as they are.
      if (::lchown(path.c_str(), account, account) != 0) {
        throw std::runtime_error("cannot hand " + path.string() + " to another account");
      }
    }
  }
}

void DrovanSandbox::setEnvironment(const std::string& name, std::optional<std::string> value) {
  environment_[name] = std::move(value);
}

// Later layers win: the process's variables, then the sandbox folders, then setEnvironment's
// values. Empty values are dropped only at the end, so setEnvironment("HOME", nullopt) removes
// HOME even though the sandbox sets it.
std::map<std::string, std::string> DrovanSandbox::environment() const {
  std::map<std::string, std::optional<std::string>> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    // Splits at the first '=', so "A=b=c" gives A the value "b=c"; entries with no '=' are
    // skipped.
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  variables["HOME"] = (dir_ / "home").string();
  variables["XDG_DATA_HOME"] = (dir_ / "data").string();
  variables["TMPDIR"] = tmp_.string();
  variables["XDG_RUNTIME_DIR"] = private_.string();
  variables["TARNWELL_SYSTEM_ROOT"] = root().string();
  for (const auto& [name, value] : environment_) variables[name] = value;
  std::map<std::string, std::string> result;
  for (const auto& [name, value] : variables) {
    if (value) result[name] = *value;
  }
  return result;
}

DrovanOutput DrovanSandbox::run(const std::vector<std::string>& arguments,
                                const std::filesystem::path& workingDirectory) const {
  return runProgram(DROVAN_BINARY, arguments, workingDirectory);
}

// argv and envp point into the storage vectors, which must not change after the pointers are
// taken. execve does not search PATH, so `program` must be a path.
DrovanOutput DrovanSandbox::runProgram(const std::filesystem::path& program,
                                       const std::vector<std::string>& arguments,
                                       const std::filesystem::path& workingDirectory) const {
  std::vector<std::string> environmentStorage;
  for (const auto& [name, value] : environment()) {
    environmentStorage.push_back(name);
    environmentStorage.back().append("=").append(value);
  }
  std::vector<std::string> argumentStorage{program.string()};
  argumentStorage.insert(argumentStorage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(argumentStorage.size() + 1);
  for (auto& argument : argumentStorage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(environmentStorage.size() + 1);
  for (auto& variable : environmentStorage) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // Files of their own, so runs may overlap.
  static std::atomic<int> runs{0};
  // The counter is shared by every sandbox in this process, so concurrent runs never share output
  // files.
  const std::string name = "run-" + std::to_string(runs++);
  const auto outFile = dir_ / (name + ".out");
  const auto errFile = dir_ / (name + ".err");
  const std::string directory =
      (workingDirectory.empty() ? dir_.path() : workingDirectory).string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Each setup failure has its own exit code: 126 for redirection or chdir, 125 for the account
    // change, 124 for the limits and 127 for exec.
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
        ::chdir(directory.c_str()) != 0) {
      ::_exit(126);
    }
    // Groups and gid are dropped before the uid, because once the uid is no longer root the other
    // two can no longer be changed.
    if (account_ &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(*account_, *account_, *account_) != 0 ||
         ::setresuid(*account_, *account_, *account_) != 0)) {
      ::_exit(125);
    }
    if (limits_ && !limits_->apply()) ::_exit(124);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  DrovanOutput output;
  int status = 0;
  // If fork or waitpid fails, or a signal ends the child, status keeps its default of -1.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) output.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) output.signal = WTERMSIG(status);
  }
  output.out = readFile(outFile);
  output.err = readFile(errFile);
  return output;
}

void DrovanSandbox::setLogExport(const std::string& contents) const {
  writeFile(root() / "log-export", contents);
}

void DrovanSandbox::setLogExitStatus(int status) const {
  writeFile(root() / "log-exit-status", std::to_string(status));
}

// The file survives between runs, so this shows the most recent run; an argument that contains a
// newline comes back as two elements.
std::optional<std::vector<std::string>> DrovanSandbox::logArguments() const {
  const auto file = root() / "log-arguments";
  if (!std::filesystem::exists(file)) return std::nullopt;
  std::istringstream lines(readFile(file));
  std::vector<std::string> arguments;
  for (std::string line; std::getline(lines, line);) arguments.push_back(line);
  return arguments;
}

std::unique_ptr<DatabaseManager> DrovanSandbox::openDatabases() const {
  // The folder is created first so that the manager can open its databases inside it.
  std::filesystem::create_directories(dataFolder());
  return std::make_unique<DatabaseManager>(dataFolder(), std::nullopt);
}

// Only the current private folder is listed; the entries are in directory order.
std::vector<std::string> DrovanSandbox::runFolders() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(private_)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("drovan-")) names.push_back(name);
  }
  return names;
}

std::optional<std::string> DrovanSandbox::exportAccess() const {
  const auto file = root() / "log-access";
  if (!std::filesystem::exists(file)) return std::nullopt;
  std::string text = readFile(file);
  // Drops echo's newline, leaving for example "600 700".
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::filesystem::path fixturePath(const std::string& name) {
  return std::filesystem::path(TARNWELL_TEST_FIXTURES) / name;
}

// toReferenceSeconds gives seconds since the reference date, so referenceNow(-7200) is two hours
// ago.
double referenceNow(double offsetSeconds) {
  return toReferenceSeconds(std::chrono::system_clock::now()) + offsetSeconds;
}

}  // namespace tarnwell::testing
