#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <optional>

#include "dashboard/model/dashboard_view_model.h"
#include "ui/color_dot.h"

namespace tarnwell {

// A dot that is green while the model's caching service runs and red otherwise, beside
// "Content Caching — " and the computer's name. The whole rectangle is the button; there is no
// settings pane to open here, so pressing it does nothing.
class ToolbarServiceStatus : public QAbstractButton {
  Q_OBJECT

 public:
  ToolbarServiceStatus(DashboardViewModel& model, const std::optional<QString>& computerName,
                       QWidget* parent = nullptr);

  // "Content Caching — " and the name, or "Unknown" without one.
  [[nodiscard]] static QString labelText(const std::optional<QString>& computerName);

  [[nodiscard]] ColorDot* dot() const { return dot_; }
  [[nodiscard]] QLabel* label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showServiceState();

  DashboardViewModel& model_;
  ColorDot* dot_;
  QLabel* label_;
};

}  // namespace tarnwell
