#include "app/settings/settings_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <utility>

#include "app/background_task.h"
#include "app/settings/random_alphanumeric.h"
#include "app/settings/setting_text.h"
#include "dashboard/model/warning_thresholds_notifier.h"
#include "data/store/warning_thresholds.h"
#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

namespace keys = config_keys;

constexpr const char* kCategory = "Settings";
constexpr std::size_t kGeneratedLength = 8;

std::string utf8(const QString& text) { return text.toStdString(); }

void postThresholdsChanged() { WarningThresholdsNotifier::instance().post(); }

}  // namespace

SettingsModel::SettingsModel(DashboardViewModel& viewModel, SettingsServices services,
                             QObject* parent)
    : QObject(parent),
      helperStatus(services.importAgent.status()),
      monitorStatus(services.monitorAgent.status()),
      viewModel_(viewModel),
      services_(std::move(services)),
      store_(services_.database.config()),
      keyring_(services_.password) {
  installHandlers();
  keyring_.status.onChange([this] { registerWhenKeyringSettles(); });
  installThresholdHandlers();
  // Queued, so the rule sees the model after the whole step that changed it.
  connect(&viewModel_, &DashboardViewModel::dataStateChanged, this,
          &SettingsModel::endDeletingWhenImportEnds, Qt::QueuedConnection);
  connect(&viewModel_, &DashboardViewModel::errorChanged, this,
          &SettingsModel::endDeletingWhenImportEnds, Qt::QueuedConnection);
  connect(&viewModel_, &DashboardViewModel::firstImportRunningChanged, this,
          &SettingsModel::endDeletingWhenImportEnds, Qt::QueuedConnection);
}

template <class F>
void SettingsModel::forEachValue(F f) {
  f(importInterval);
  f(helperStatus);
  f(helperError);
  f(isDeleting);
  f(prometheusEnabled);
  f(prometheusPort);
  f(prometheusUsername);
  f(prometheusPassword);
  f(monitorStatus);
  f(nagiosEnabled);
  f(nagiosCopied);
  f(pressureEnabled);
  f(pressureWarning);
  f(pressureCritical);
  f(throughputEnabled);
  f(throughputWarning);
  f(throughputCritical);
  f(linkSpeedGbps);
  f(passwordRevealed);
}

void SettingsModel::installHandlers() {
  importInterval.onChange(
      [this] { setConfig(keys::kImportInterval, std::to_string(importInterval.value())); });
  prometheusEnabled.onChange([this] {
    writeSwitch(keys::kPrometheusEnabled, prometheusEnabled.value());
    if (prometheusEnabled.value()) {
      registerMonitorAgent();
    } else {
      unregisterMonitorAgent();
    }
  });
  prometheusPort.onChange([this] { savePrometheusPort(); });
  prometheusUsername.onChange(
      [this] { setConfig(keys::kPrometheusUsername, utf8(prometheusUsername.value())); });
  prometheusPassword.onChange([this] { storePassword(prometheusPassword.value()); });
  nagiosEnabled.onChange([this] { writeSwitch(keys::kNagiosEnabled, nagiosEnabled.value()); });
}

// Each level keeps warning <= critical by pushing the other one; the pushed level runs its own
// handler before this one posts, so every post sees a consistent pair in the table.
void SettingsModel::installThresholdHandlers() {
  pressureEnabled.onChange([this] {
    writeSwitch(keys::kPressureEnabled, pressureEnabled.value());
    postThresholdsChanged();
  });
  throughputEnabled.onChange([this] {
    writeSwitch(keys::kThroughputEnabled, throughputEnabled.value());
    postThresholdsChanged();
  });
  pressureWarning.onChange([this] {
    const double warning = pressureWarning.value();
    writeLevel(keys::kPressureWarning, wholeNumberText(warning));
    if (warning > pressureCritical.value()) pressureCritical.set(warning);
    postThresholdsChanged();
  });
  pressureCritical.onChange([this] {
    const double critical = pressureCritical.value();
    writeLevel(keys::kPressureCritical, wholeNumberText(critical));
    if (critical < pressureWarning.value()) pressureWarning.set(critical);
    postThresholdsChanged();
  });
  throughputWarning.onChange([this] {
    const double warning = throughputWarning.value();
    writeLevel(keys::kThroughputWarning, gigabitText(warning));
    if (warning > throughputCritical.value()) throughputCritical.set(warning);
    postThresholdsChanged();
  });
  throughputCritical.onChange([this] {
    const double critical = throughputCritical.value();
    writeLevel(keys::kThroughputCritical, gigabitText(critical));
    if (throughputWarning.value() > critical) throughputWarning.set(critical);
    postThresholdsChanged();
  });
}

void SettingsModel::load() {
  forEachValue([](auto& value) { value.hold(); });

  helperStatus.set(services_.importAgent.status());
  const IntervalChoice interval =
      chooseImportInterval(store_.stored(keys::kImportInterval), kImportIntervalOptions);
  importInterval.set(interval.minutes);
  if (interval.rewrite) setConfig(keys::kImportInterval, std::to_string(interval.minutes));
  prometheusEnabled.set(store_.switchOn(keys::kPrometheusEnabled));
  prometheusPort.set(QString::fromStdString(store_.text(keys::kPrometheusPort)));
  loadCredentials();
  monitorStatus.set(services_.monitorAgent.status());
  nagiosEnabled.set(store_.switchOn(keys::kNagiosEnabled));
  const WarningThresholds thresholds = WarningThresholds::read(store_);
  pressureEnabled.set(thresholds.pressureEnabled);
  pressureWarning.set(thresholds.pressureWarning);
  pressureCritical.set(thresholds.pressureCritical);
  throughputEnabled.set(thresholds.throughputEnabled);
  linkSpeedGbps.set(readLinkSpeedGbps(store_));
  throughputWarning.set(thresholds.throughputWarning);
  throughputCritical.set(thresholds.throughputCritical);

  forEachValue([](auto& value) { value.release(); });
}

// An empty stored user name counts as none: kept, it would hold the exporter switch off for good.
void SettingsModel::loadCredentials() {
  const auto legacy = store_.stored(keys::kPrometheusPassword);
  const auto username = store_.stored(keys::kPrometheusUsername);
  if (username && !username->empty()) {
    prometheusUsername.set(QString::fromStdString(*username));
    // Empty until the keyring answers; the tab shows that it waits meanwhile.
    keyringText_.clear();
    prometheusPassword.set(QString());
    keyring_.read(legacy, [this, legacy](const KeyringPassword::Reading& reading) {
      showReadPassword(legacy, reading);
    });
  } else {
    const std::string generatedUser = randomAlphanumeric(kGeneratedLength);
    const QString generatedPassword = QString::fromStdString(randomAlphanumeric(kGeneratedLength));
    setConfig(keys::kPrometheusUsername, generatedUser);
    prometheusUsername.set(QString::fromStdString(generatedUser));
    keyringText_ = generatedPassword;
    keyring_.store(utf8(generatedPassword), [this, hadLegacy = legacy.has_value()] {
      if (hadLegacy) setConfig(keys::kPrometheusPassword, std::nullopt);
    });
    prometheusPassword.set(generatedPassword);
  }
  passwordRevealed.set(false);
}

void SettingsModel::showReadPassword(const std::optional<std::string>& legacy,
                                     const KeyringPassword::Reading& reading) {
  // An earlier build kept the password in the config table; once the keyring holds an item the
  // row has done its part.
  if (legacy && reading.secret) setConfig(keys::kPrometheusPassword, std::nullopt);
  keyringText_ = QString::fromStdString(reading.secret.value_or(std::string()));
  prometheusPassword.set(keyringText_);
}

void SettingsModel::refreshHelperStatus() { helperStatus.set(services_.importAgent.status()); }

void SettingsModel::enableHelper() {
  helperError.set(std::nullopt);
  if (const auto error =
          logged(services_.importAgent.registerAgent(), "Helper registered successfully",
                 "Failed to register helper: %s")) {
    helperError.set(QStringLiteral("Could not enable helper: ") +
                    QString::fromStdString(error->description));
  }
  refreshHelperStatus();
}

void SettingsModel::disableHelper() {
  helperError.set(std::nullopt);
  if (const auto error =
          logged(services_.importAgent.unregisterAgent(), "Helper unregistered successfully",
                 "Failed to unregister helper: %s")) {
    helperError.set(QStringLiteral("Could not disable helper: ") +
                    QString::fromStdString(error->description));
  }
  refreshHelperStatus();
}

void SettingsModel::deleteAllDataAndRestart() {
  if (isDeleting.value()) return;
  deleteError.set(std::nullopt);
  isDeleting.set(true);
  viewModel_.beginReimport();
  // Millions of rows take seconds to delete: the window keeps painting its progress meanwhile.
  runInBackground(
      [database = &services_.database]() -> std::optional<std::string> {
        try {
          database->deleteAllData();
        } catch (const std::exception& error) {
          return std::string(error.what());
        }
        return std::nullopt;
      },
      [self = QPointer<SettingsModel>(this)](const std::optional<std::string>& error) {
        if (self) self->finishDeletion(error);
      });
}

void SettingsModel::finishDeletion(const std::optional<std::string>& error) {
  if (error) {
    Log::error(kCategory, strformat("Failed to delete data: %s", error->c_str()));
    deleteError.set(QStringLiteral("Could not delete data: ") + QString::fromStdString(*error));
    isDeleting.set(false);
    viewModel_.abandonReimport();
    return;
  }
  Log::info(kCategory, "All data deleted");
  setConfig(keys::kLastImportDate, std::nullopt);
  reimporting_ = true;
  viewModel_.resetAndReimport();
}

// The re-import has ended when the dashboard has loaded, failed with a text, or shows no data
// once its import helper has ended (an import that found nothing). A refresh from elsewhere can
// show no data while the helper still runs.
void SettingsModel::endDeletingWhenImportEnds() {
  if (!isDeleting.value() || !reimporting_) return;
  const auto state = viewModel_.dataState();
  if (state == DashboardViewModel::DataState::loaded || !viewModel_.error().isEmpty() ||
      (state == DashboardViewModel::DataState::noData && !viewModel_.isFirstImportRunning())) {
    reimporting_ = false;
    isDeleting.set(false);
  }
}

void SettingsModel::registerWhenKeyringSettles() {
  if (!registerWhenStored_ || keyring_.status.value().waiting()) return;
  registerWhenStored_ = false;
  if (prometheusEnabled.value()) registerMonitorAgent();
}

// kestrin cannot start without the password in the keyring, so the agent is registered only
// once the keyring holds it. While the keyring answers the switch waits on; when the password
// cannot be read or stored it springs back off, as with missing credentials, and the tab says why.
void SettingsModel::registerMonitorAgent() {
  const KeyringStatus& keyring = keyring_.status.value();
  if (prometheusUsername.value().isEmpty() ||
      (keyring.phase == KeyringStatus::Phase::ready && prometheusPassword.value().isEmpty())) {
    Log::error(kCategory, "Cannot start Prometheus daemon: credentials not set");
    prometheusEnabled.set(false);
    return;
  }
  if (keyring.waiting()) {
    registerWhenStored_ = true;
    return;
  }
  if (keyring.phase != KeyringStatus::Phase::ready) {
    Log::error(kCategory, "Cannot start Prometheus daemon: the password is not in the keyring");
    prometheusEnabled.set(false);
    return;
  }
  logged(services_.monitorAgent.registerAgent(), "Prometheus monitor agent registered",
         "Failed to register monitor agent: %s");
  monitorStatus.set(services_.monitorAgent.status());
}

void SettingsModel::unregisterMonitorAgent() {
  registerWhenStored_ = false;
  logged(services_.monitorAgent.unregisterAgent(), "Prometheus monitor agent unregistered",
         "Failed to unregister monitor agent: %s");
  monitorStatus.set(services_.monitorAgent.status());
}

std::optional<LaunchAgentError> SettingsModel::logged(std::optional<LaunchAgentError> error,
                                                      const char* success,
                                                      const char* failureFormat) {
  if (error) {
    Log::error(kCategory, strformat(failureFormat, error->description.c_str()));
  } else {
    Log::info(kCategory, success);
  }
  return error;
}

void SettingsModel::savePrometheusPort() {
  prometheusPort.set(cleanPortText(prometheusPort.value()));
  setConfig(keys::kPrometheusPort, utf8(prometheusPort.value()));
}

void SettingsModel::storePassword(const QString& password) {
  if (password == keyringText_) return;
  keyringText_ = password;
  keyring_.store(utf8(password));
}

void SettingsModel::copyNagiosPath() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(nagiosBinaryPath());
  nagiosCopied.set(true);
  // Each press schedules its own reset, as the label promises "Copied" for a while after it.
  QTimer::singleShot(services_.copiedResetDelay, this, [this] { nagiosCopied.set(false); });
}

QString SettingsModel::nagiosBinaryPath() const {
  return QString::fromStdString(services_.monitorAgent.programPath().string());
}

QString SettingsModel::prometheusEndpointAddress() const {
  return QStringLiteral("http://localhost:%1/metrics").arg(prometheusPort.value());
}

void SettingsModel::setConfig(const ConfigKey& key, const std::optional<std::string>& value) const {
  services_.database.setConfig(key.name, value);
}

// Missing or unreadable, the level follows the link speed instead of the key's fixed default.
void SettingsModel::writeSwitch(const ConfigKey& key, bool on) const {
  setConfig(key, on ? "true" : "false");
}

// A level with no text form (not finite, or no 64-bit whole number) leaves the stored text alone.
void SettingsModel::writeLevel(const ConfigKey& key, const std::optional<std::string>& text) const {
  if (text) setConfig(key, *text);
}

}  // namespace tarnwell
