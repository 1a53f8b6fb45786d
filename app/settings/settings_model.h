#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/keyring_password.h"
#include "app/settings/observable_value.h"
#include "dashboard/model/dashboard_view_model.h"
#include "data/store/config_store.h"
#include "data/store/database_manager.h"
#include "data/store/import_interval.h"
#include "data/store/warning_thresholds.h"
#include "platform/launch_agent.h"
#include "platform/secret_store.h"

namespace tarnwell {

// What the settings window talks to. The application passes the shared database, the exporter
// password item and the two launch agents; tests pass their own.
struct SettingsServices {
  DatabaseManager& database;
  SecretStore password;
  LaunchAgent importAgent;
  LaunchAgent monitorAgent;
  std::chrono::milliseconds copiedResetDelay{2000};
};

// The state of the settings window and the rules that tie it to the config table, the secret
// store and the launch agents. There is no save step: each value's handler writes it as soon as
// it changes, the changes that load() makes included. Main thread only.
class SettingsModel : public QObject {
  Q_OBJECT

 public:
  SettingsModel(DashboardViewModel& viewModel, SettingsServices services,
                QObject* parent = nullptr);
  SettingsModel(const SettingsModel&) = delete;
  SettingsModel& operator=(const SettingsModel&) = delete;
  ~SettingsModel() override = default;

  // Reloads every value from the config table; run on every appearance. Handlers of the values
  // that end the load changed run afterwards, in field order. The password arrives later, once
  // the keyring has answered (keyringStatus() leaves waiting).
  void load();

  // General tab.
  void refreshHelperStatus();
  void enableHelper();
  void disableHelper();
  void deleteAllDataAndRestart();

  // Monitoring tab.
  void savePrometheusPort();
  void copyNagiosPath();
  [[nodiscard]] QString nagiosBinaryPath() const;
  [[nodiscard]] QString prometheusEndpointAddress() const;

  ObservableValue<int> importInterval{kDefaultImportInterval};
  ObservableValue<LaunchAgentStatus> helperStatus;
  ObservableValue<std::optional<QString>> helperError;
  ObservableValue<bool> isDeleting{false};
  ObservableValue<std::optional<QString>> deleteError;
  ObservableValue<bool> prometheusEnabled{false};
  ObservableValue<QString> prometheusPort{
      QString::fromLatin1(*config_keys::kPrometheusPort.defaultText)};
  ObservableValue<QString> prometheusUsername;
  ObservableValue<QString> prometheusPassword;
  ObservableValue<LaunchAgentStatus> monitorStatus;
  ObservableValue<bool> nagiosEnabled{false};
  ObservableValue<bool> nagiosCopied{false};
  ObservableValue<bool> pressureEnabled{WarningThresholds{}.pressureEnabled};
  ObservableValue<double> pressureWarning{WarningThresholds{}.pressureWarning};
  ObservableValue<double> pressureCritical{WarningThresholds{}.pressureCritical};
  ObservableValue<bool> throughputEnabled{WarningThresholds{}.throughputEnabled};
  ObservableValue<double> throughputWarning{WarningThresholds{}.throughputWarning};
  ObservableValue<double> throughputCritical{WarningThresholds{}.throughputCritical};
  ObservableValue<double> linkSpeedGbps{WarningThresholds::kFallbackLinkSpeedGbps};
  ObservableValue<bool> passwordRevealed{false};

  [[nodiscard]] ObservableValue<KeyringStatus>& keyringStatus() { return keyring_.status; }

 private:
  template <class F>
  void forEachValue(F f);

  void installHandlers();
  void installThresholdHandlers();
  void loadCredentials();
  void showReadPassword(const std::optional<std::string>& legacy,
                        const KeyringPassword::Reading& reading);
  void registerWhenKeyringSettles();
  void registerMonitorAgent();
  void unregisterMonitorAgent();
  void storePassword(const QString& password);
  void finishDeletion(const std::optional<std::string>& error);
  // Logs an agent operation's outcome: `success` at info level, or the error's description in
  // `failureFormat` at error level. Returns the error.
  static std::optional<LaunchAgentError> logged(std::optional<LaunchAgentError> error,
                                                const char* success, const char* failureFormat);
  void endDeletingWhenImportEnds();

  void setConfig(const ConfigKey& key, const std::optional<std::string>& value) const;
  void writeSwitch(const ConfigKey& key, bool on) const;
  void writeLevel(const ConfigKey& key, const std::optional<std::string>& text) const;

  DashboardViewModel& viewModel_;
  SettingsServices services_;
  ConfigStore store_;
  KeyringPassword keyring_;
  // The text the keyring holds or is being given; a field showing it needs no store.
  QString keyringText_;
  // The exporter switch is on and waits for the keyring to answer.
  bool registerWhenStored_ = false;
  // The rows are gone and the dashboard's re-import runs.
  bool reimporting_ = false;
};

}  // namespace tarnwell
