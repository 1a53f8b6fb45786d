#pragma once

#include <QMainWindow>
#include <memory>

#include "app/datasets/dataset_window.h"

namespace tarnwell::testing {

// A dataset window as its controller shows it to the application; no model while loading.
class DatasetWindowStub : public DatasetWindow {
 public:
  explicit DatasetWindowStub(DashboardViewModel* model) : model_(model) {
    window_->setWindowTitle(QStringLiteral("Dataset"));
    window_->resize(400, 300);
  }
  [[nodiscard]] QWidget* window() const override { return window_.get(); }
  [[nodiscard]] DashboardViewModel* viewModel() const override { return model_; }

 private:
  std::unique_ptr<QMainWindow> window_ = std::make_unique<QMainWindow>();
  DashboardViewModel* model_;
};

}  // namespace tarnwell::testing
