#include "app/settings/monitoring_tab.h"

#include <QFontInfo>
#include <QSignalBlocker>
#include <QUrl>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/keyboard_links.h"
#include "ui/palette_follower.h"
#include "ui/progress_spinner.h"
#include "ui/styled_label.h"
#include "ui/system_symbols.h"

namespace tarnwell {
namespace {

constexpr int kPortWidth = 70;
constexpr int kCredentialWidth = 180;
constexpr int kSpinnerSize = 12;
constexpr int kSpinnerSpacing = 6;

QString linkStyle() {
  return QStringLiteral("color: %1;")
      .arg(Design::Colors::labelSecondary().color().name(QColor::HexArgb));
}

QString checksText() {
  const QString code =
      QStringLiteral("<code style=\"font-family: '%1';\">%2</code>")
          .arg(QFontInfo(Design::fixedFont()).family().toHtmlEscaped(), QStringLiteral("%1"));
  QStringList checks;
  for (const char* check : {"status", "pressure", "efficiency", "throughput", "rejected"}) {
    checks << code.arg(QLatin1String(check));
  }
  return QStringLiteral(
             "Available checks: %1. Use %2 and %3 to override warning/critical "
             "thresholds.")
      .arg(checks.join(QStringLiteral(", ")), code.arg(QStringLiteral("-w")),
           code.arg(QStringLiteral("-c")));
}

// "Endpoint: " and the scrape address as a link to itself, then the hint; rich text.
QString endpointText(const QString& address) {
  const QString hint =
      QStringLiteral(" — configure as a scrape target with the credentials above.");
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid()) return (QStringLiteral("Endpoint: ") + address + hint).toHtmlEscaped();
  const QString escaped = address.toHtmlEscaped();
  return QStringLiteral("Endpoint: <a href=\"%1\" style=\"%2\">%3</a>%4")
      .arg(QString::fromLatin1(url.toEncoded()).toHtmlEscaped(), linkStyle(), escaped,
           hint.toHtmlEscaped());
}

}  // namespace

MonitoringTab::MonitoringTab(SettingsModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  QVBoxLayout* form = makeFormLayout(this);
  buildExporter(form);
  buildNagios(form);
  form->addStretch(1);
}

QLineEdit* MonitoringTab::addField(const QString& label, const QString& name, int width) {
  auto* field = new QLineEdit;
  field->setObjectName(name);
  field->setFixedWidth(width);
  field->setAlignment(Qt::AlignRight);
  exporter_->addRow(label, field);
  return field;
}

void MonitoringTab::buildExporter(QVBoxLayout* form) {
  exporter_ = new SettingsSection(QStringLiteral("Prometheus and compatible systems"), true);
  exporter_->headerSwitch()->setObjectName(QStringLiteral("prometheusSwitch"));
  exporterOff_ = exporter_->addWideRow(makeCaption(
      QStringLiteral("Exposes a /metrics endpoint for scraping by Prometheus, Datadog, Splunk, "
                     "Zabbix, PRTG, Grafana, and similar tools. Secured with HTTP Basic "
                     "Authentication."),
      QStringLiteral("prometheusDescription")));

  status_ = new RunningIndicator(QStringLiteral("monitorStatusText"));
  statusRow_ = exporter_->addRow(QStringLiteral("Status"), status_);

  port_ = addField(QStringLiteral("Port"), QStringLiteral("prometheusPort"), kPortWidth);
  portRow_ = port_->parentWidget();
  username_ =
      addField(QStringLiteral("Username"), QStringLiteral("prometheusUsername"), kCredentialWidth);
  usernameRow_ = username_->parentWidget();

  password_ = new QLineEdit;
  password_->setObjectName(QStringLiteral("prometheusPassword"));
  password_->setFixedWidth(kCredentialWidth);
  password_->setAlignment(Qt::AlignRight);
  reveal_ = new QToolButton;
  reveal_->setObjectName(QStringLiteral("revealPassword"));
  reveal_->setAutoRaise(true);
  reveal_->setToolTip(QStringLiteral("Show or hide the password"));
  passwordRow_ = exporter_->addRow(QStringLiteral("Password"), makeRow({password_, reveal_}, 4));

  keyringWaitRow_ = exporter_->addWideRow(makeRow(
      {new ProgressSpinner(kSpinnerSize),
       makeCaption(QStringLiteral("Waiting for the keyring…"), QStringLiteral("keyringWaiting"))},
      kSpinnerSpacing));
  keyringError_ = makeCaption(QString(), QStringLiteral("keyringError"));
  // The reason comes from the keyring service and may look like markup.
  keyringError_->setTextFormat(Qt::PlainText);
  setLabelColor(keyringError_, Design::Colors::systemRed());
  keyringErrorRow_ = exporter_->addWideRow(keyringError_);

  endpoint_ = makeCaption(QString(), QStringLiteral("prometheusEndpoint"));
  endpoint_->setTextFormat(Qt::RichText);
  endpoint_->setOpenExternalLinks(true);
  reachLinkByKeyboard(*endpoint_);
  endpointRow_ = exporter_->addWideRow(endpoint_);

  connect(exporter_->headerSwitch(), &QCheckBox::toggled, this,
          [this](bool on) { model_.prometheusEnabled.set(on); });
  connect(port_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.prometheusPort.set(text); });
  connect(port_, &QLineEdit::returnPressed, this, [this] { model_.savePrometheusPort(); });
  connect(username_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.prometheusUsername.set(text); });
  connect(password_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.prometheusPassword.set(text); });
  connect(reveal_, &QToolButton::clicked, this,
          [this] { model_.passwordRevealed.set(!model_.passwordRevealed.value()); });
  for (auto* value : {&model_.prometheusEnabled, &model_.passwordRevealed}) {
    value->onChange([this] { showExporter(); });
  }
  for (auto* value :
       {&model_.prometheusPort, &model_.prometheusUsername, &model_.prometheusPassword}) {
    value->onChange([this] { showExporter(); });
  }
  model_.monitorStatus.onChange([this] { showExporter(); });
  model_.keyringStatus().onChange([this] { showKeyring(); });
  showExporter();
  form->addWidget(exporter_);
}

void MonitoringTab::showExporter() {
  const bool on = model_.prometheusEnabled.value();
  exporter_->setSwitchOn(on);
  exporter_->setRowsVisible({exporterOff_}, !on);
  exporter_->setRowsVisible({statusRow_, portRow_, usernameRow_, passwordRow_, endpointRow_}, on);

  status_->setRunning(model_.monitorStatus.value() == LaunchAgentStatus::enabled);

  // Only a text that differs is put back, so typing keeps its cursor.
  const auto show = [](QLineEdit* field, const QString& text) {
    if (field->text() != text) field->setText(text);
  };
  show(port_, model_.prometheusPort.value());
  show(username_, model_.prometheusUsername.value());
  show(password_, model_.prometheusPassword.value());
  const bool revealed = model_.passwordRevealed.value();
  password_->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
  const QString eye = revealed ? QStringLiteral("eye.slash") : QStringLiteral("eye");
  followPalette(*reveal_, QStringLiteral("icon"), [this, eye] {
    reveal_->setIcon(QIcon(systemSymbolPixmap(eye, reveal_->iconSize().width(),
                                              Design::Colors::readableMarkShade(0.85),
                                              reveal_->devicePixelRatioF())));
  });
  // The link's colour is written into the text: a new theme writes it again.
  followPalette(*endpoint_, QStringLiteral("text"),
                [this] { endpoint_->setText(endpointText(model_.prometheusEndpointAddress())); });
  showKeyring();
}

// Shown with the switch off too: a failure there is why the switch sprang back.
void MonitoringTab::showKeyring() {
  const KeyringStatus& keyring = model_.keyringStatus().value();
  using Phase = KeyringStatus::Phase;
  // While the keyring is read the field's text is not known yet.
  const bool reading = keyring.phase == Phase::reading;
  password_->setEnabled(!reading);
  reveal_->setEnabled(!reading);
  password_->setPlaceholderText(reading ? QStringLiteral("Waiting for the keyring…") : QString());
  exporter_->setRowsVisible({keyringWaitRow_}, keyring.waiting());
  QString error;
  if (keyring.phase == Phase::notSaved) {
    error = QStringLiteral("The password could not be saved in the keyring: ") + keyring.reason;
  } else if (keyring.phase == Phase::notRead) {
    error = QStringLiteral("The password could not be read from the keyring: ") + keyring.reason;
  }
  keyringError_->setText(error);
  exporter_->setRowsVisible({keyringErrorRow_}, !error.isEmpty());
}

void MonitoringTab::buildNagios(QVBoxLayout* form) {
  nagios_ = new SettingsSection(QStringLiteral("Nagios and compatible systems"), true);
  nagios_->headerSwitch()->setObjectName(QStringLiteral("nagiosSwitch"));
  nagiosOff_ = nagios_->addWideRow(makeCaption(
      QStringLiteral("Provides check commands compatible with Nagios, Icinga, Sensu, and similar "
                     "monitoring frameworks via SSH or NRPE."),
      QStringLiteral("nagiosDescription")));
  auto* path = new ElidedPathLabel(model_.nagiosBinaryPath());
  path->setObjectName(QStringLiteral("nagiosBinaryPath"));
  copy_ = new QPushButton;
  copy_->setObjectName(QStringLiteral("copyNagiosPath"));
  // Wide enough for either label, so the path does not shift when it changes.
  copy_->setText(QStringLiteral("Copied"));
  copy_->setMinimumWidth(copy_->sizeHint().width());
  pathRow_ = nagios_->addRow(QStringLiteral("Binary Path"), makeRow({path, copy_}, 6));
  QLabel* checks = makeCaption(checksText(), QStringLiteral("nagiosChecks"));
  checks->setTextFormat(Qt::RichText);
  checksRow_ = nagios_->addWideRow(checks);

  connect(nagios_->headerSwitch(), &QCheckBox::toggled, this,
          [this](bool on) { model_.nagiosEnabled.set(on); });
  connect(copy_, &QPushButton::clicked, this, [this] { model_.copyNagiosPath(); });
  model_.nagiosEnabled.onChange([this] { showNagios(); });
  model_.nagiosCopied.onChange([this] { showNagios(); });
  showNagios();
  form->addWidget(nagios_);
}

void MonitoringTab::showNagios() {
  const bool on = model_.nagiosEnabled.value();
  nagios_->setSwitchOn(on);
  nagios_->setRowsVisible({nagiosOff_}, !on);
  nagios_->setRowsVisible({pathRow_, checksRow_}, on);
  copy_->setText(model_.nagiosCopied.value() ? QStringLiteral("Copied") : QStringLiteral("Copy"));
}

}  // namespace tarnwell
