#include "app/active_view_model_tracker.h"

namespace tarnwell {

ActiveViewModelTracker& ActiveViewModelTracker::shared() {
  static auto* tracker = new ActiveViewModelTracker;
  return *tracker;
}

void ActiveViewModelTracker::setViewModel(DashboardViewModel* model) {
  if (viewModel_ == model) return;
  if (viewModel_) disconnect(viewModel_, &QObject::destroyed, this, nullptr);
  viewModel_ = model;
  if (model) connect(model, &QObject::destroyed, this, &ActiveViewModelTracker::viewModelChanged);
  emit viewModelChanged();
}

}  // namespace tarnwell
