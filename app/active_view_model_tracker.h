#pragma once

#include <QObject>
#include <QPointer>

#include "dashboard/model/dashboard_view_model.h"

namespace tarnwell {

// The model of the key dashboard window, for the View menu. Nothing while a dataset window that
// is still loading is key, or after one closed; a model that goes away reads as nothing.
class ActiveViewModelTracker : public QObject {
  Q_OBJECT

 public:
  // The one instance of the process, created on first use and never released.
  static ActiveViewModelTracker& shared();

  [[nodiscard]] DashboardViewModel* viewModel() const { return viewModel_; }
  void setViewModel(DashboardViewModel* model);

 signals:
  void viewModelChanged();

 private:
  ActiveViewModelTracker() = default;

  QPointer<DashboardViewModel> viewModel_;
};

}  // namespace tarnwell
