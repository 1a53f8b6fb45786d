#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/random_alphanumeric.h"
#include "app/settings/settings_model.h"
#include "app/updates/updater.h"
#include "dashboard/model/warning_thresholds_notifier.h"
#include "tests/dashboard/model/model_environment.h"
#include "tests/support/scoped_env.h"

namespace tarnwell::testing {

// systemctl under the system root: logs its arguments to state/calls, keeps one
// state/enabled-<unit> file per enabled unit and fails a verb with the text of state/fail-<verb>.
inline constexpr const char* kFakeSystemctl = R"(state="$(dirname "$0")/../../state"
mkdir -p "$state"
echo "$*" >> "$state/calls"
if [ -f "$state/fail-$2" ]; then cat "$state/fail-$2" >&2; exit 1; fi
case "$2" in
  is-enabled) if [ -f "$state/enabled-$3" ]; then echo enabled; else echo disabled; exit 1; fi ;;
  enable) touch "$state/enabled-$4" ;;
  disable) shift 3; for unit in "$@"; do rm -f "$state/enabled-$unit"; done ;;
esac
exit 0)";

// One settings test's world: the dashboard tests' environment (data folder, fake drovan, fake
// service tool, capturing log), the main dashboard model, the session keyring's password item
// under a service name of its own, both launch agents over fake programs and a fake systemctl,
// and an updater with its own settings file.
class SettingsWorld {
 public:
  SettingsWorld()
      : configHome_("XDG_CONFIG_HOME", env_.file("config").c_str()),
        password_("veltrane.tarnwell.test." + randomAlphanumeric(8),
                  SecretStore::kExporterAccount) {
    env_.databases();
    env_.writeHelper("exit 0");
    env_.writeServiceAnswer(true, true);
    writeScript(env_.file("system/usr/bin/systemctl"), kFakeSystemctl);
    writeScript(programs() / "drovan", "exit 0");
    writeScript(programs() / "kestrin", "exit 0");
  }
  SettingsWorld(const SettingsWorld&) = delete;
  SettingsWorld& operator=(const SettingsWorld&) = delete;
  ~SettingsWorld() = default;

  [[nodiscard]] ModelEnvironment& env() { return env_; }
  [[nodiscard]] DatabaseManager& db() { return env_.databases(); }
  [[nodiscard]] const SecretStore& password() const { return password_; }
  [[nodiscard]] std::filesystem::path programs() const { return env_.file("programs"); }
  [[nodiscard]] std::filesystem::path unitFolder() const {
    return env_.file("config/systemd/user");
  }

  DashboardViewModel& dashboard() {
    if (!dashboard_) dashboard_ = env_.mainModel();
    return *dashboard_;
  }

  Updater& updater() {
    if (!updater_) {
      UpdaterEnvironment environment;
      environment.settingsFile = QString::fromStdString(env_.file("updater.ini").string());
      // A feed nothing answers on: the switch is offered, checks fail quietly.
      updater_ = std::make_unique<Updater>(QUrl(QStringLiteral("http://127.0.0.1:9/feed.json")),
                                           QStringLiteral("1.0.0"), environment);
    }
    return *updater_;
  }

  [[nodiscard]] SettingsServices services() {
    const LaunchAgentLocations locations{programDirectory.value_or(programs()),
                                         std::filesystem::path(TARNWELL_SHARE_DIR) / "systemd"};
    return {db(), passwordStore.value_or(password_), LaunchAgent::drovan(locations),
            LaunchAgent::kestrin(locations), copiedResetDelay};
  }

  SettingsModel& settings() {
    if (!settings_) settings_ = std::make_unique<SettingsModel>(dashboard(), services());
    return *settings_;
  }

  // Waits until the keyring calls of `settings` have ended.
  [[nodiscard]] static bool keyringSettled(SettingsModel& settings) {
    return waitFor([&settings] { return !settings.keyringStatus().value().waiting(); });
  }
  [[nodiscard]] bool keyringSettled() { return keyringSettled(settings()); }

  [[nodiscard]] std::optional<std::string> config(const std::string& key) {
    return db().getConfig(key);
  }
  void setConfig(const std::string& key, const std::optional<std::string>& value) {
    db().setConfig(key, value);
  }

  // The fake systemctl: a verb that fails with `message`, or succeeds again without one.
  void failSystemctl(const std::string& verb, const std::optional<std::string>& message) {
    const auto file = env_.file("system/state/fail-" + verb);
    if (message) {
      writeFile(file, *message + "\n");
    } else {
      std::filesystem::remove(file);
    }
  }
  [[nodiscard]] bool unitEnabled(const std::string& unit) const {
    return std::filesystem::exists(env_.file("system/state/enabled-" + unit));
  }

  [[nodiscard]] std::vector<std::string> logged() const { return env_.log().messages("Settings"); }
  [[nodiscard]] bool logged(const std::string& line) const {
    const auto lines = logged();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::chrono::milliseconds copiedResetDelay{2000};
  // The real exporter item and programs instead of this world's own, for the end-to-end run.
  std::optional<SecretStore> passwordStore;
  std::optional<std::filesystem::path> programDirectory;

 private:
  static void writeScript(const std::filesystem::path& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  ModelEnvironment env_;
  ScopedEnv configHome_;
  SecretStore password_;
  std::unique_ptr<DashboardViewModel> dashboard_;
  std::unique_ptr<Updater> updater_;
  std::unique_ptr<SettingsModel> settings_;
};

}  // namespace tarnwell::testing
