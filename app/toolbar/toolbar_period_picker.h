#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QWidget>

#include "dashboard/model/dashboard_view_model.h"

namespace tarnwell {

// Day, Week and Month as one segmented control bound to a model's `selectedPeriod`. A period
// set elsewhere shows without sending the control's action; choosing a segment always sets the
// period, so choosing the selected one reloads all the same.
class ToolbarPeriodPicker : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 185;

  explicit ToolbarPeriodPicker(DashboardViewModel& model, QWidget* parent = nullptr);

  [[nodiscard]] int selectedSegment() const { return segments_->checkedId(); }
  [[nodiscard]] QAbstractButton* segment(int index) const { return segments_->button(index); }

 signals:
  // The control's action: a segment was chosen by the user.
  void selectionChanged(int index);

 private:
  void showModelPeriod();

  DashboardViewModel& model_;
  QButtonGroup* segments_;
};

}  // namespace tarnwell
