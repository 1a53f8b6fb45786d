#include "platform/launch_agent.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/process_runner.h"
#include "platform/system_paths.h"

namespace tarnwell {
namespace {

constexpr std::string_view kProgramPlaceholder = "@PROGRAM@";

std::optional<std::string> readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

bool isExecutableFile(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

// systemd refuses these in the name of the program it starts, however they are quoted.
bool systemdAcceptsAsProgram(const std::string& path) {
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '"' || c == '\\' || c == '\'') return false;
  }
  return true;
}

// The program as the first word of ExecStart: quoted for spaces, % doubled so that systemd does
// not read it as a specifier. ($ needs nothing: the program name is never expanded.)
std::string quotedProgram(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    quoted += c;
    if (c == '%') quoted += c;
  }
  return quoted + "\"";
}

std::string replaceAll(std::string text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Runs `systemctl --user` with `arguments`; on failure, its standard error is the description.
std::optional<LaunchAgentError> systemctl(std::vector<std::string> arguments,
                                          std::string* standardOutput = nullptr) {
  arguments.insert(arguments.begin(), "--user");
  ProcessResult result;
  try {
    result = runProcess({paths::systemPath(paths::kSystemctl), arguments, OutputTarget::pipe(),
                         OutputTarget::pipe()});
  } catch (const ProcessStartError& error) {
    return LaunchAgentError{error.what()};
  }
  if (standardOutput) *standardOutput = result.standardOutput;
  if (result.succeeded()) return std::nullopt;
  std::string description = trimmed(result.standardError);
  if (description.empty()) {
    description = result.terminationSignal
                      ? "systemctl ended by signal " + std::to_string(*result.terminationSignal)
                      : "systemctl failed with status " + std::to_string(result.exitStatus);
  }
  return LaunchAgentError{description};
}

std::optional<LaunchAgentError> writeAtomically(const std::filesystem::path& file,
                                                const std::string& text) {
  const std::filesystem::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return LaunchAgentError{"Could not write " + partial.string()};
  }
  std::error_code error;
  std::filesystem::rename(partial, file, error);
  if (error) return LaunchAgentError{"Could not write " + file.string() + ": " + error.message()};
  return std::nullopt;
}

// Where the units live, or why there is no such folder.
std::variant<std::filesystem::path, LaunchAgentError> unitFolder() {
  try {
    return paths::userUnitFolder();
  } catch (const paths::NoHomeFolder& error) {
    return LaunchAgentError{
        std::string("There is no config folder for its systemd units: ") + error.what(),
        LaunchAgentError::Cause::noUnitFolder};
  }
}

}  // namespace

LaunchAgent::LaunchAgent(std::string programName, std::vector<std::string> unitNames,
                         std::string switchedUnit, LaunchAgentLocations locations)
    : programName_(std::move(programName)),
      unitNames_(std::move(unitNames)),
      switchedUnit_(std::move(switchedUnit)),
      locations_(std::move(locations)) {}

LaunchAgentLocations LaunchAgentLocations::installed() {
  return {paths::executableDirectory(), paths::resourcesDirectory() / "systemd"};
}

LaunchAgent LaunchAgent::drovan(const LaunchAgentLocations& locations) {
  return LaunchAgent("drovan",
                     {"veltrane.tarnwell.drovan.service", "veltrane.tarnwell.drovan.timer"},
                     "veltrane.tarnwell.drovan.timer", locations);
}

LaunchAgent LaunchAgent::kestrin(const LaunchAgentLocations& locations) {
  return LaunchAgent("kestrin", {"veltrane.tarnwell.kestrin.service"},
                     "veltrane.tarnwell.kestrin.service", locations);
}

std::filesystem::path LaunchAgent::programPath() const {
  return locations_.programDirectory / programName_;
}

std::variant<std::vector<LaunchAgent::Unit>, LaunchAgentError> LaunchAgent::renderUnits() const {
  const std::string path = programPath().string();
  if (!isExecutableFile(programPath())) return LaunchAgentError{"The program is missing: " + path};
  if (!systemdAcceptsAsProgram(path)) {
    return LaunchAgentError{
        "systemd cannot start a program whose path holds quotes, "
        "backslashes or control characters: " +
        path};
  }
  const std::string program = quotedProgram(path);
  std::vector<Unit> units;
  for (const auto& name : unitNames_) {
    const auto templateFile = locations_.templateDirectory / name;
    const auto text = readText(templateFile);
    if (!text) return LaunchAgentError{"The unit template is missing: " + templateFile.string()};
    units.push_back({name, replaceAll(*text, kProgramPlaceholder, program)});
  }
  return units;
}

bool LaunchAgent::unitsInstalledAsRendered(const std::vector<Unit>& units) const {
  const auto folder = unitFolder();
  const auto* path = std::get_if<std::filesystem::path>(&folder);
  if (!path) return false;
  for (const auto& unit : units) {
    if (readText(*path / unit.name) != unit.text) return false;
  }
  return true;
}

// notFound: a template or the program is missing (or at a path systemd refuses), so registering
// cannot work. enabled: every
// unit file holds what this build writes (a unit left by a build elsewhere, or edited, is not
// ours) and `systemctl --user is-enabled` prints "enabled" for the switched unit. Everything
// else, a user manager that cannot be reached or no folder for the units included, is
// notRegistered.
LaunchAgentStatus LaunchAgent::status() const {
  const auto rendered = renderUnits();
  const auto* units = std::get_if<std::vector<Unit>>(&rendered);
  if (!units) return LaunchAgentStatus::notFound;
  if (!unitsInstalledAsRendered(*units)) return LaunchAgentStatus::notRegistered;
  std::string answer;
  if (systemctl({"is-enabled", switchedUnit_}, &answer)) return LaunchAgentStatus::notRegistered;
  return trimmed(answer) == "enabled" ? LaunchAgentStatus::enabled
                                      : LaunchAgentStatus::notRegistered;
}

std::optional<LaunchAgentError> LaunchAgent::registerAgent() {
  const auto rendered = renderUnits();
  if (const auto* failure = std::get_if<LaunchAgentError>(&rendered)) return *failure;
  const auto& units = std::get<std::vector<Unit>>(rendered);
  const auto found = unitFolder();
  if (const auto* failure = std::get_if<LaunchAgentError>(&found)) return *failure;
  const auto& folder = std::get<std::filesystem::path>(found);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return LaunchAgentError{"Could not create " + folder.string() + ": " + error.message()};
  for (const auto& unit : units) {
    if (auto failure = writeAtomically(folder / unit.name, unit.text)) return failure;
  }
  if (auto failure = systemctl({"daemon-reload"})) return failure;
  return systemctl({"enable", "--now", switchedUnit_});
}

std::optional<LaunchAgentError> LaunchAgent::unregisterAgent() {
  const auto found = unitFolder();
  if (const auto* failure = std::get_if<LaunchAgentError>(&found)) return *failure;
  const auto& folder = std::get<std::filesystem::path>(found);
  std::error_code error;
  bool installed = false;
  for (const auto& name : unitNames_) installed |= std::filesystem::exists(folder / name, error);
  if (!installed) return std::nullopt;

  std::vector<std::string> arguments = {"disable", "--now"};
  arguments.insert(arguments.end(), unitNames_.begin(), unitNames_.end());
  if (auto failure = systemctl(arguments)) return failure;
  for (const auto& name : unitNames_) {
    std::filesystem::remove(folder / name, error);
    if (error) return LaunchAgentError{"Could not remove " + name + ": " + error.message()};
  }
  return systemctl({"daemon-reload"});
}

}  // namespace tarnwell
