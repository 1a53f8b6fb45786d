#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "app/settings/elided_path_label.h"
#include "app/settings/running_indicator.h"
#include "app/settings/settings_model.h"
#include "ui/settings_form.h"

namespace tarnwell {

// The exporter (switch, status, port, credentials, endpoint) and the Nagios checks (switch,
// kestrin's path with a copy button, the checks).
class MonitoringTab : public QWidget {
  Q_OBJECT

 public:
  explicit MonitoringTab(SettingsModel& model, QWidget* parent = nullptr);

 private:
  void buildExporter(QVBoxLayout* form);
  void buildNagios(QVBoxLayout* form);
  QLineEdit* addField(const QString& label, const QString& name, int width);
  void showExporter();
  void showNagios();
  void showKeyring();

  SettingsModel& model_;
  SettingsSection* exporter_ = nullptr;
  QWidget* exporterOff_ = nullptr;
  QWidget* statusRow_ = nullptr;
  RunningIndicator* status_ = nullptr;
  QWidget* portRow_ = nullptr;
  QLineEdit* port_ = nullptr;
  QWidget* usernameRow_ = nullptr;
  QLineEdit* username_ = nullptr;
  QWidget* passwordRow_ = nullptr;
  QLineEdit* password_ = nullptr;
  QToolButton* reveal_ = nullptr;
  QWidget* keyringWaitRow_ = nullptr;
  QWidget* keyringErrorRow_ = nullptr;
  QLabel* keyringError_ = nullptr;
  QWidget* endpointRow_ = nullptr;
  QLabel* endpoint_ = nullptr;
  SettingsSection* nagios_ = nullptr;
  QWidget* nagiosOff_ = nullptr;
  QWidget* pathRow_ = nullptr;
  QPushButton* copy_ = nullptr;
  QWidget* checksRow_ = nullptr;
};

}  // namespace tarnwell
