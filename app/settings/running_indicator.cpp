#include "app/settings/running_indicator.h"

#include <QHBoxLayout>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/styled_label.h"

namespace tarnwell {
namespace {

constexpr int kDotDiameter = 8;
constexpr int kSpacing = 8;
const QColor kRunningGreen(52, 199, 89);

}  // namespace

RunningIndicator::RunningIndicator(const QString& textObjectName, QWidget* parent)
    : QWidget(parent),
      dot_(new ColorDot(Design::Colors::labelSecondary(), kDotDiameter)),
      text_(makeStyledLabel(QString(), Design::font(13), Design::Colors::labelSecondary(),
                            textObjectName)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kSpacing);
  layout->addWidget(dot_, 0, Qt::AlignVCenter);
  layout->addWidget(text_, 0, Qt::AlignVCenter);
  setRunning(false);
}

void RunningIndicator::setRunning(bool running) {
  dot_->setColor(running ? Tone(kRunningGreen) : Design::Colors::labelSecondary());
  text_->setText(running ? QStringLiteral("Running") : QStringLiteral("Not Running"));
  setLabelColor(text_, running ? Design::Colors::labelPrimary() : Design::Colors::labelSecondary());
}

}  // namespace tarnwell
