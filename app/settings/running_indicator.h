#pragma once

#include <QLabel>
#include <QWidget>

#include "ui/color_dot.h"

namespace tarnwell {

// A launch agent's state as the settings show it: a green dot and "Running" in the primary
// colour, or a grey dot and "Not Running" in the secondary colour.
class RunningIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit RunningIndicator(const QString& textObjectName, QWidget* parent = nullptr);

  void setRunning(bool running);

 private:
  ColorDot* dot_;
  QLabel* text_;
};

}  // namespace tarnwell
