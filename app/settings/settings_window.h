#pragma once

#include <QTabWidget>
#include <QWidget>
#include <memory>

#include "app/settings/settings_model.h"
#include "app/updates/updater.h"

namespace tarnwell {

class GeneralTab;

// "Halvane Settings": the General, Warnings and Monitoring tabs in a window 450 wide whose
// height follows the current tab's content, wrapped captions included. Every appearance reloads the
// values; activating the window re-reads the import helper's status.
class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 450;

  SettingsWindow(DashboardViewModel& viewModel, Updater& updater, SettingsServices services,
                 QWidget* parent = nullptr);
  ~SettingsWindow() override;

  [[nodiscard]] SettingsModel& model() { return *model_; }
  [[nodiscard]] QTabWidget* tabs() const { return tabs_; }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void fitCurrentTab();

  std::unique_ptr<SettingsModel> model_;
  QTabWidget* tabs_ = nullptr;
  GeneralTab* general_ = nullptr;
};

}  // namespace tarnwell
