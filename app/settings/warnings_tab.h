/*
 * Declares the Warnings tab, which keeps a Scale for each section and a LevelRow for each of its
 * four sliders.
 */
#pragma once

#include <QLabel>
#include <QSlider>
#include <QWidget>
#include <functional>

#include "app/settings/settings_model.h"
#include "ui/settings_form.h"
#include "ui/tone.h"

namespace tarnwell {

// The cache-pressure and peak-throughput warnings: a switch and two levels each.
class WarningsTab : public QWidget {
  Q_OBJECT

 public:
  // The address that the pressure caption's link opens.
  static constexpr const char* kPressureScaleUrl =
      "https://support.apple.com/en-gb/guide/deployment/dep0504346e1/web";

  explicit WarningsTab(SettingsModel& model, QWidget* parent = nullptr);

 private:
  // A slider runs from 0 to range() in `steps` equal steps; text() is the value's label.
  struct Scale {
    int steps;
    // A function rather than a number, so a scale can follow a value that changes after the slider
    // is built.
    std::function<double()> range;
    std::function<QString(double)> text;
  };
  // One level's slider and label, the model value they show and edit, and the colour used while
  // its section is on.
  struct LevelRow {
    ObservableValue<double>* level = nullptr;
    QSlider* slider = nullptr;
    QLabel* text = nullptr;
    Tone onColor{QColor()};
  };

  void buildPressure(QVBoxLayout* form);
  void buildThroughput(QVBoxLayout* form);
  LevelRow addLevel(SettingsSection* section, const QString& label, const QString& name,
                    ObservableValue<double>& level, const Scale& scale, const Tone& onColor,
                    int textWidth);
  // Static: it needs only its arguments and changes widgets, never the model.
  static void showLevel(const LevelRow& row, const Scale& scale, bool enabled);
  void showPressure();
  void showThroughput();

  SettingsModel& model_;
  Scale pressureScale_;
  Scale throughputScale_;
  SettingsSection* pressure_ = nullptr;
  LevelRow pressureWarning_;
  LevelRow pressureCritical_;
  SettingsSection* throughput_ = nullptr;
  LevelRow throughputWarning_;
  LevelRow throughputCritical_;
};

}  // namespace tarnwell
