/*
 * Builds the Warnings tab: a cache-pressure section and a peak-throughput section, each with an
 * on/off switch and a warning and a critical slider bound to `double` values of the SettingsModel.
 * A Scale turns slider steps into values and values into label text. Pressure has 5 steps over a
 * fixed 0–100. Throughput has 10 steps over the model's current link speed, so its steps move when
 * linkSpeedGbps changes. A slider move writes the level into the model through valueAt(). Every
 * model change calls showPressure() or showThroughput(), which redraw the sliders with their
 * signals blocked, so a redraw never writes back.
 */
#include "app/settings/warnings_tab.h"

#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

#include "app/settings/setting_text.h"
#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/keyboard_links.h"
#include "ui/palette_follower.h"
#include "ui/styled_label.h"

namespace tarnwell {
namespace {

// Five steps over 0–100, so each pressure step is 20%.
constexpr int kPressureSteps = 5;
constexpr double kPressureRange = 100;
// Ten steps over the link speed: at 10 Gbps one step is 1 Gbps.
constexpr int kThroughputSteps = 10;
// Fixed text widths keep each section's sliders lined up whatever their labels read.
constexpr int kPressureTextWidth = 40;
constexpr int kThroughputTextWidth = 70;
constexpr int kSliderWidth = 200;

// When wholeNumberText gives no text, the label shows a dash before the percent sign.
QString pressureText(double percent) {
  const auto whole = wholeNumberText(percent);
  return QString::fromStdString(whole.value_or("–")) + QLatin1Char('%');
}

QString throughputText(double gbps) {
  // A non-finite value shows a dash; a finite one keeps one decimal, so 2.5 reads "2.5 Gbps".
  if (!std::isfinite(gbps)) return QStringLiteral("– Gbps");
  return QString::asprintf("%.1f Gbps", gbps);
}

// The nearest step of the slider; values off the scale sit at its ends. Dividing by the step
// size does not overflow where multiplying by the step count would.
int stepOf(double value, double range, int steps) {
  // For 47 on the pressure scale the step size is 100 / 5 = 20, and 47 / 20 = 2.35 rounds to step
  // 2. For 150, 7.5 rounds to 8 and is clamped to 5.
  const double step = std::round(value / (range / steps));
  // A NaN, as from 0 over a range of 0, has no nearest step and would make the int conversion
  // undefined, so it lands on step 0.
  if (std::isnan(step)) return 0;
  return static_cast<int>(std::clamp(step, 0.0, double(steps)));
}

// Multiplying before dividing keeps a step exact where it can be: 6 × 1.0 / 10 is 0.6. Near the
// largest double that product overflows, and the step size is used instead.
double valueAt(int step, double range, int steps) {
  // For step 3 of the pressure scale, 3 × 100 = 300 and 300 / 5 gives exactly 60.
  const double product = step * range;
  return std::isfinite(product) ? product / steps : step * (range / steps);
}

// %1 is the scale's address and %2 the secondary label colour, written with its alpha.
QString linkedCaption() {
  return QStringLiteral(
             "Based on Apple’s tiered cache pressure scale (<a href=\"%1\" style=\"color: %2; "
             "text-decoration: underline;\">see online doc</a>)")
      .arg(QString::fromLatin1(WarningsTab::kPressureScaleUrl),
           Design::Colors::labelSecondary().color().name(QColor::HexArgb));
}

}  // namespace

// The throughput range is a lambda that reads linkSpeedGbps on each call, so every conversion uses
// the current link speed. The pressure range is always 100.
WarningsTab::WarningsTab(SettingsModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      pressureScale_{kPressureSteps, [] { return kPressureRange; }, pressureText},
      throughputScale_{kThroughputSteps, [this] { return model_.linkSpeedGbps.value(); },
                       throughputText} {
  QVBoxLayout* form = makeFormLayout(this);
  buildPressure(form);
  buildThroughput(form);
  // The stretch keeps both sections at the top of the tab.
  form->addStretch(1);
}

void WarningsTab::buildPressure(QVBoxLayout* form) {
  pressure_ = new SettingsSection(QStringLiteral("Cache Pressure"), true);
  pressure_->headerSwitch()->setObjectName(QStringLiteral("pressureSwitch"));
  // Both rows share pressureScale_, and each slider's lambda keeps a reference to it.
  pressureWarning_ = addLevel(pressure_, QStringLiteral("Warning"),
                              QStringLiteral("pressureWarning"), model_.pressureWarning,
                              pressureScale_, Design::Colors::orangeTone(), kPressureTextWidth);
  pressureCritical_ = addLevel(pressure_, QStringLiteral("Critical"),
                               QStringLiteral("pressureCritical"), model_.pressureCritical,
                               pressureScale_, Design::Colors::redTone(), kPressureTextWidth);
  QLabel* caption = makeCaption(QString(), QStringLiteral("pressureScaleLink"));
  caption->setTextFormat(Qt::RichText);
  // The link's colour is written into the text: a new theme writes it again.
  followPalette(*caption, QStringLiteral("text"), [caption] { caption->setText(linkedCaption()); });
  caption->setOpenExternalLinks(true);
  reachLinkByKeyboard(*caption);
  pressure_->addWideRow(caption);
  // The switch writes only the model; the model's onChange redraws the section.
  connect(pressure_->headerSwitch(), &QCheckBox::toggled, this,
          [this](bool on) { model_.pressureEnabled.set(on); });
  for (auto* value : {&model_.pressureWarning, &model_.pressureCritical}) {
    // Any one of the two levels changing redraws both rows.
    value->onChange([this] { showPressure(); });
  }
  model_.pressureEnabled.onChange([this] { showPressure(); });
  // Drawn once here so the widgets show the model before its first change.
  showPressure();
  form->addWidget(pressure_);
}

void WarningsTab::buildThroughput(QVBoxLayout* form) {
  throughput_ = new SettingsSection(QStringLiteral("Peak Throughput"), true);
  throughput_->headerSwitch()->setObjectName(QStringLiteral("throughputSwitch"));
  throughputWarning_ =
      addLevel(throughput_, QStringLiteral("Warning"), QStringLiteral("throughputWarning"),
               model_.throughputWarning, throughputScale_, Design::Colors::orangeTone(),
               kThroughputTextWidth);
  throughputCritical_ = addLevel(throughput_, QStringLiteral("Critical"),
                                 QStringLiteral("throughputCritical"), model_.throughputCritical,
                                 throughputScale_, Design::Colors::redTone(), kThroughputTextWidth);
  throughput_->addWideRow(
      makeCaption(QStringLiteral("Peak 15-minute average bandwidth to clients.")));
  connect(throughput_->headerSwitch(), &QCheckBox::toggled, this,
          [this](bool on) { model_.throughputEnabled.set(on); });
  for (auto* value :
       {&model_.throughputWarning, &model_.throughputCritical, &model_.linkSpeedGbps}) {
    // The link speed is watched because it changes the range. A warning of 5 Gbps sits at step 5
    // on a 10 Gbps link, but on a 20 Gbps link 5 / 2 = 2.5 rounds to step 3.
    value->onChange([this] { showThroughput(); });
  }
  model_.throughputEnabled.onChange([this] { showThroughput(); });
  showThroughput();
  form->addWidget(throughput_);
}

WarningsTab::LevelRow WarningsTab::addLevel(SettingsSection* section, const QString& label,
                                            const QString& name, ObservableValue<double>& level,
                                            const Scale& scale, const Tone& onColor,
                                            int textWidth) {
  LevelRow row{&level, new QSlider(Qt::Horizontal), nullptr, onColor};
  row.slider->setObjectName(name + QStringLiteral("Slider"));
  // With 0..steps as the range, the slider's position is the step index itself.
  row.slider->setRange(0, scale.steps);
  // A click in the groove moves one step.
  row.slider->setPageStep(1);
  row.slider->setFixedWidth(kSliderWidth);
  keepControlVisible(*row.slider);
  row.text = makeStyledLabel(QString(), Design::font(13), onColor, name + QStringLiteral("Text"));
  row.text->setFixedWidth(textWidth);
  row.text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  section->addRow(label, makeRow({row.slider, row.text}, 8));
  // Every step of a drag is a change of the level.
  connect(row.slider, &QSlider::valueChanged, this,
          [&level, &scale](int step) { level.set(valueAt(step, scale.range(), scale.steps)); });
  return row;
}

void WarningsTab::showLevel(const LevelRow& row, const Scale& scale, bool enabled) {
  const double value = row.level->value();
  {
    // Without the blocker, setting the position would fire valueChanged and write the snapped step
    // back into the model, so 47% would become 40% just by being shown.
    const QSignalBlocker blocker(row.slider);
    row.slider->setValue(stepOf(value, scale.range(), scale.steps));
  }
  // The text comes from the model's value, not the snapped step, so it can differ from the
  // slider's position.
  row.text->setText(scale.text(value));
  // Rows of a section that is switched off are drawn in the secondary colour.
  setLabelColor(row.text, enabled ? row.onColor : Design::Colors::labelSecondary());
}

void WarningsTab::showPressure() {
  const bool on = model_.pressureEnabled.value();
  pressure_->setSwitchOn(on);
  pressure_->setContentEnabled(on);
  showLevel(pressureWarning_, pressureScale_, on);
  showLevel(pressureCritical_, pressureScale_, on);
}

void WarningsTab::showThroughput() {
  const bool on = model_.throughputEnabled.value();
  throughput_->setSwitchOn(on);
  throughput_->setContentEnabled(on);
  showLevel(throughputWarning_, throughputScale_, on);
  showLevel(throughputCritical_, throughputScale_, on);
}

}  // namespace tarnwell
