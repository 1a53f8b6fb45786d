#pragma once

#include <QWidget>

#include "dashboard/model/dashboard_view_model.h"

namespace tarnwell {

// What the application needs of a dataset window's controller: its window, to match the key
// window, and its model, which is nothing while the dataset is still loading.
class DatasetWindow {
 public:
  DatasetWindow() = default;
  DatasetWindow(const DatasetWindow&) = delete;
  DatasetWindow& operator=(const DatasetWindow&) = delete;
  virtual ~DatasetWindow() = default;

  [[nodiscard]] virtual QWidget* window() const = 0;
  [[nodiscard]] virtual DashboardViewModel* viewModel() const = 0;
};

}  // namespace tarnwell
