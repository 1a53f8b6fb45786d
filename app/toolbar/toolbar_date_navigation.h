#pragma once

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "dashboard/model/dashboard_view_model.h"

namespace tarnwell {

// Previous and next chevrons around the model's period title; each chevron is enabled only
// while the model can move that way.
class ToolbarDateNavigation : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTitleWidth = 145;

  explicit ToolbarDateNavigation(DashboardViewModel& model, QWidget* parent = nullptr);

  [[nodiscard]] QToolButton* previousButton() const { return previous_; }
  [[nodiscard]] QToolButton* nextButton() const { return next_; }
  [[nodiscard]] QLabel* titleLabel() const { return title_; }

 private:
  void showModel();

  DashboardViewModel& model_;
  QToolButton* previous_;
  QLabel* title_;
  QToolButton* next_;
};

}  // namespace tarnwell
