#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/store/database_manager.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unit_limits.h"

namespace tarnwell::testing {

struct DrovanOutput {
  int status = -1;  // -1 when a signal ended the run
  int signal = 0;   // the signal that ended the run, or 0
  std::string out;
  std::string err;
};

// A private world for one drovan process: its own HOME, XDG_DATA_HOME, TMPDIR (shared with every
// account, mode 1777) and XDG_RUNTIME_DIR (the user's private folder, 0700), and a fake system
// root holding a `log` script (writes the export set here, records its arguments and the modes
// of its output file and folder, exits with the status set here, talks on standard error), the
// real sqlite3 and a service metrics database of three rows.
class DrovanSandbox {
 public:
  static constexpr int kServiceRows = 3;

  DrovanSandbox();

  // Runs build/bin/drovan with `arguments` (program path not included) in `workingDirectory`
  // (default: the sandbox), waiting for it to end. Several runs may go on at once.
  DrovanOutput run(const std::vector<std::string>& arguments,
                   const std::filesystem::path& workingDirectory = {}) const;
  // The same for another of the suite's programs, in this sandbox's environment and account.
  DrovanOutput runProgram(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& workingDirectory = {}) const;

  // Environment of later runs; a value of nothing removes the variable.
  void setEnvironment(const std::string& name, std::optional<std::string> value);
  // This process's environment with the sandbox's folders and the variables set here.
  [[nodiscard]] std::map<std::string, std::string> environment() const;

  void setLogExport(const std::string& contents) const;
  void setLogExitStatus(int status) const;
  // The arguments the fake `log` was last started with, one per element; nothing if never.
  [[nodiscard]] std::optional<std::vector<std::string>> logArguments() const;

  // The data folder's databases, opened (and created) the way drovan opens them.
  [[nodiscard]] std::unique_ptr<DatabaseManager> openDatabases() const;

  // Names of the "drovan-" entries in the private folder.
  [[nodiscard]] std::vector<std::string> runFolders() const;

  // What the fake `log` saw of the file it wrote: "<mode of the file> <mode of its folder>" in
  // octal; nothing if never run.
  [[nodiscard]] std::optional<std::string> exportAccess() const;

  [[nodiscard]] std::filesystem::path base() const { return dir_.path(); }
  [[nodiscard]] std::filesystem::path dataFolder() const { return dir_ / "data" / "Tarnwell"; }
  [[nodiscard]] std::filesystem::path lockFile() const { return dataFolder() / ".import-lock"; }
  [[nodiscard]] std::filesystem::path temporaryDirectory() const { return tmp_; }
  [[nodiscard]] std::filesystem::path privateDirectory() const { return private_; }
  [[nodiscard]] std::filesystem::path root() const { return root_.path(); }
  [[nodiscard]] std::filesystem::path serviceDatabase() const {
    return root_.serviceMetricsDatabase();
  }
  [[nodiscard]] std::filesystem::path logTool() const { return root_.file(paths::kLogTool); }

  // Moves XDG_RUNTIME_DIR to a private folder of that name inside the sandbox.
  void usePrivateDirectory(const std::string& name);

  // Later runs start with the limits `unitFile` sets (see tests/support/unit_limits.h).
  void confineTo(const std::filesystem::path& unitFile);

  // Later runs go as `account` (uid and gid), which is handed the home, data and private folders
  // with all they hold. Needs root.
  void runAs(uid_t account);

 private:
  TempDir dir_;
  // Given to drovan in its own environment, never set in this process.
  FakeSystemRoot root_{dir_ / "root", FakeSystemRoot::Scope::childrenOnly};
  std::filesystem::path tmp_;
  std::filesystem::path private_;
  std::map<std::string, std::optional<std::string>> environment_;
  std::optional<uid_t> account_;
  std::optional<UnitLimits> limits_;
};

// A file of tests/drovan/fixtures.
[[nodiscard]] std::filesystem::path fixturePath(const std::string& name);

// Seconds since 2001-01-01 UTC of now plus `offsetSeconds`.
[[nodiscard]] double referenceNow(double offsetSeconds = 0);

}  // namespace tarnwell::testing
