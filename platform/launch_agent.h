#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnwell {

// What Halvane knows of a per-user agent. requiresApproval has no counterpart in systemd user
// units and is never reported; it stays so callers handle every state the settings show.
enum class LaunchAgentStatus { notRegistered, enabled, requiresApproval, notFound };

struct LaunchAgentError {
  // noUnitFolder: there is no folder to keep the units in (no XDG_CONFIG_HOME and no home).
  enum class Cause { failed, noUnitFolder };

  std::string description;
  Cause cause = Cause::failed;
};

// Where an agent's program and unit templates are looked up; tests point these at fakes.
struct LaunchAgentLocations {
  std::filesystem::path programDirectory;   // the folder holding drovan and kestrin
  std::filesystem::path templateDirectory;  // the folder holding the unit templates

  // The running executable's folder and the installed resources' unit templates.
  [[nodiscard]] static LaunchAgentLocations installed();
};

// A per-user agent as systemd user units written to ${XDG_CONFIG_HOME:-~/.config}/systemd/user
// and switched with `systemctl --user` (a fixed system path, see platform/system_paths.h).
// Without that folder the agent is not registered and cannot be: nothing here throws for it.
class LaunchAgent {
 public:
  // drovan: a oneshot service started every 5 minutes by its timer.
  static LaunchAgent drovan(const LaunchAgentLocations& locations);
  // kestrin --daemon, restarted whenever it exits.
  static LaunchAgent kestrin(const LaunchAgentLocations& locations);

  [[nodiscard]] LaunchAgentStatus status() const;
  // Writes the units with this build's program path, reloads the user manager and enables them.
  [[nodiscard]] std::optional<LaunchAgentError> registerAgent();
  // Disables and stops the agent and removes its units.
  [[nodiscard]] std::optional<LaunchAgentError> unregisterAgent();
  [[nodiscard]] std::filesystem::path programPath() const;

  // The unit files the agent owns.
  [[nodiscard]] const std::vector<std::string>& unitNames() const { return unitNames_; }

 private:
  struct Unit {
    std::string name;
    std::string text;
  };

  LaunchAgent(std::string programName, std::vector<std::string> unitNames, std::string switchedUnit,
              LaunchAgentLocations locations);

  // The units as they are written for this build, or why they cannot be.
  [[nodiscard]] std::variant<std::vector<Unit>, LaunchAgentError> renderUnits() const;
  [[nodiscard]] bool unitsInstalledAsRendered(const std::vector<Unit>& units) const;

  std::string programName_;
  std::vector<std::string> unitNames_;
  std::string switchedUnit_;  // the unit that is enabled and started: the timer or the daemon
  LaunchAgentLocations locations_;
};

}  // namespace tarnwell
