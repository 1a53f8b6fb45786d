#include "app/settings/general_tab.h"

#include <QSignalBlocker>

#include "app/diagnostics/diagnostics_section.h"
#include "data/store/import_interval.h"
#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/palette_follower.h"
#include "ui/progress_spinner.h"
#include "ui/styled_label.h"

namespace tarnwell {
namespace {

constexpr int kStatusSpacing = 8;
constexpr int kSpinnerSize = 16;

QString intervalLabel(int minutes) {
  return minutes < 60 ? QStringLiteral("%1 min").arg(minutes) : QStringLiteral("1 hour");
}

}  // namespace

GeneralTab::GeneralTab(SettingsModel& model, Updater& updater, QWidget* parent)
    : QWidget(parent), model_(model), updater_(updater) {
  QVBoxLayout* form = makeFormLayout(this);
  buildUpdates(form);
  buildSchedule(form);
  buildHelper(form);
  buildDatabase(form);
  buildDiagnostics(form);
  form->addStretch(1);
}

void GeneralTab::buildUpdates(QVBoxLayout* form) {
  auto* section = new SettingsSection;
  updateSwitch_ = makeSettingsSwitch();
  updateSwitch_->setObjectName(QStringLiteral("automaticUpdatesSwitch"));
  section->addRow(QStringLiteral("Automatically check for updates"), updateSwitch_);
  // A build without a feed never checks; its switch could promise nothing.
  section->setContentEnabled(updater_.hasFeed());
  connect(updateSwitch_, &QCheckBox::toggled, this,
          [this](bool on) { updater_.setAutomaticallyChecksForUpdates(on); });
  refreshUpdateSwitch();
  form->addWidget(section);
}

void GeneralTab::refreshUpdateSwitch() {
  const QSignalBlocker blocker(updateSwitch_);
  updateSwitch_->setChecked(updater_.automaticallyChecksForUpdates());
}

void GeneralTab::buildSchedule(QVBoxLayout* form) {
  auto* section = new SettingsSection;
  schedule_ = new QComboBox;
  schedule_->setObjectName(QStringLiteral("importSchedule"));
  for (const int minutes : kImportIntervalOptions) {
    schedule_->addItem(intervalLabel(minutes), minutes);
  }
  section->addRow(QStringLiteral("Import Schedule"), schedule_);
  const auto showInterval = [this] {
    const QSignalBlocker blocker(schedule_);
    schedule_->setCurrentIndex(schedule_->findData(model_.importInterval.value()));
  };
  showInterval();
  model_.importInterval.onChange(showInterval);
  connect(schedule_, &QComboBox::activated, this,
          [this](int index) { model_.importInterval.set(schedule_->itemData(index).toInt()); });
  form->addWidget(section);
}

void GeneralTab::buildHelper(QVBoxLayout* form) {
  helperSection_ = new SettingsSection;
  helperStatus_ = new RunningIndicator(QStringLiteral("helperStatusText"));
  helperButton_ = new QPushButton;
  helperButton_->setObjectName(QStringLiteral("helperButton"));
  helperSection_->addRow(QStringLiteral("Helper Status"),
                         makeRow({helperStatus_, helperButton_}, kStatusSpacing));
  helperError_ = makeCaption(QString(), QStringLiteral("helperError"));
  // Error descriptions carry paths and unit names, which may look like markup.
  helperError_->setTextFormat(Qt::PlainText);
  setLabelColor(helperError_, Design::Colors::redTone());
  helperErrorRow_ = helperSection_->addWideRow(helperError_);
  connect(helperButton_, &QPushButton::clicked, this, [this] {
    if (model_.helperStatus.value() == LaunchAgentStatus::enabled) {
      model_.disableHelper();
    } else {
      model_.enableHelper();
    }
  });
  showHelperStatus();
  model_.helperStatus.onChange([this] { showHelperStatus(); });
  model_.helperError.onChange([this] { showHelperStatus(); });
  form->addWidget(helperSection_);
}

void GeneralTab::showHelperStatus() {
  const bool running = model_.helperStatus.value() == LaunchAgentStatus::enabled;
  helperStatus_->setRunning(running);
  helperButton_->setText(running ? QStringLiteral("Disable") : QStringLiteral("Enable"));
  const std::optional<QString>& error = model_.helperError.value();
  helperError_->setText(error.value_or(QString()));
  helperSection_->setRowsVisible({helperErrorRow_}, error.has_value());
}

void GeneralTab::buildDatabase(QVBoxLayout* form) {
  auto* section = new SettingsSection;
  databaseSection_ = section;
  deleteButton_ = new QPushButton(QStringLiteral("Delete All Data…"));
  deleteButton_->setObjectName(QStringLiteral("deleteAllData"));
  // A destructive action reads in red.
  setPaletteTone(*deleteButton_, QPalette::ButtonText, Design::Colors::redTone());
  deletingRow_ =
      makeRow({new ProgressSpinner(kSpinnerSize),
               makeStyledLabel(QStringLiteral("Re-importing data…"), Design::font(13),
                               Design::Colors::labelSecondary(), QStringLiteral("reimporting"))},
              kStatusSpacing);
  section->addRow(QStringLiteral("Statistics Database"), makeRow({deleteButton_, deletingRow_}, 0));
  deleteError_ = makeCaption(QString(), QStringLiteral("deleteError"));
  deleteError_->setTextFormat(Qt::PlainText);
  setLabelColor(deleteError_, Design::Colors::redTone());
  deleteErrorRow_ = section->addWideRow(deleteError_);
  connect(deleteButton_, &QPushButton::clicked, this, &GeneralTab::confirmDeletion);
  showDeleting();
  model_.isDeleting.onChange([this] { showDeleting(); });
  model_.deleteError.onChange([this] { showDeleting(); });
  form->addWidget(section);
}

void GeneralTab::buildDiagnostics(QVBoxLayout* form) {
  auto* section = new SettingsSection;
  section->addWideRow(new DiagnosticsSection);
  form->addWidget(section);
}

void GeneralTab::showDeleting() {
  const bool deleting = model_.isDeleting.value();
  deleteButton_->setVisible(!deleting);
  deletingRow_->setVisible(deleting);
  const std::optional<QString>& error = model_.deleteError.value();
  deleteError_->setText(error.value_or(QString()));
  databaseSection_->setRowsVisible({deleteErrorRow_}, error.has_value());
}

void GeneralTab::confirmDeletion() {
  auto* alert = new QMessageBox(this);
  alert->setTextFormat(Qt::PlainText);
  alert->setObjectName(QStringLiteral("deleteConfirmation"));
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setIcon(QMessageBox::Warning);
  alert->setWindowTitle(QStringLiteral("Delete All Data?"));
  alert->setText(QStringLiteral("Delete All Data?"));
  alert->setInformativeText(
      QStringLiteral("All imported logs and metrics will be permanently removed. Data will be "
                     "re-imported from the local Caching Server.\n\nPast data may not be "
                     "recoverable if the original server databases have been rotated."));
  QPushButton* confirm =
      alert->addButton(QStringLiteral("Delete and Re-import"), QMessageBox::DestructiveRole);
  confirm->setObjectName(QStringLiteral("confirmDelete"));
  QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancelDelete"));
  alert->setDefaultButton(cancel);
  connect(confirm, &QPushButton::clicked, this, [this] { model_.deleteAllDataAndRestart(); });
  alert->open();
}

}  // namespace tarnwell
