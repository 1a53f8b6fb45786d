#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "app/settings/running_indicator.h"
#include "app/settings/settings_model.h"
#include "app/updates/updater.h"
#include "ui/settings_form.h"

namespace tarnwell {

// Automatic update checks, the import schedule, the import helper's agent, the deletion of all
// data with a new import and the diagnostics archive.
class GeneralTab : public QWidget {
  Q_OBJECT

 public:
  GeneralTab(SettingsModel& model, Updater& updater, QWidget* parent = nullptr);

  // Shows the switch's current value; the updater keeps the setting itself.
  void refreshUpdateSwitch();

 private:
  void buildUpdates(QVBoxLayout* form);
  void buildSchedule(QVBoxLayout* form);
  void buildHelper(QVBoxLayout* form);
  void buildDatabase(QVBoxLayout* form);
  void buildDiagnostics(QVBoxLayout* form);
  void showHelperStatus();
  void showDeleting();
  void confirmDeletion();

  SettingsModel& model_;
  Updater& updater_;
  QCheckBox* updateSwitch_ = nullptr;
  QComboBox* schedule_ = nullptr;
  SettingsSection* helperSection_ = nullptr;
  RunningIndicator* helperStatus_ = nullptr;
  QPushButton* helperButton_ = nullptr;
  QWidget* helperErrorRow_ = nullptr;
  QLabel* helperError_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QWidget* deletingRow_ = nullptr;
  SettingsSection* databaseSection_ = nullptr;
  QWidget* deleteErrorRow_ = nullptr;
  QLabel* deleteError_ = nullptr;
};

}  // namespace tarnwell
