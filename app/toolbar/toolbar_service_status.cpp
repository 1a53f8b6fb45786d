#include "app/toolbar/toolbar_service_status.h"

#include <QHBoxLayout>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"

namespace tarnwell {

ToolbarServiceStatus::ToolbarServiceStatus(DashboardViewModel& model,
                                           const std::optional<QString>& computerName,
                                           QWidget* parent)
    : QAbstractButton(parent),
      model_(model),
      dot_(new ColorDot(Design::Colors::redTone(), 8, this)),
      label_(new QLabel(labelText(computerName), this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 2, 20, 2);
  row->setSpacing(6);
  dot_->setObjectName(QStringLiteral("serviceDot"));
  label_->setObjectName(QStringLiteral("serviceLabel"));
  label_->setFont(Design::font(12));
  label_->setTextFormat(Qt::PlainText);  // a pretty host name may hold anything
  row->addWidget(dot_, 0, Qt::AlignVCenter);
  row->addWidget(label_, 0, Qt::AlignVCenter);
  setFocusPolicy(Qt::NoFocus);
  connect(&model_, &DashboardViewModel::isServiceRunningChanged, this,
          &ToolbarServiceStatus::showServiceState);
  showServiceState();
}

QString ToolbarServiceStatus::labelText(const std::optional<QString>& computerName) {
  const QString name =
      computerName && !computerName->isEmpty() ? *computerName : QStringLiteral("Unknown");
  return QStringLiteral("Content Caching — ") + name;
}

void ToolbarServiceStatus::paintEvent(QPaintEvent*) {}

void ToolbarServiceStatus::showServiceState() {
  dot_->setColor(model_.isServiceRunning() ? Tone(Design::Colors::systemGreen())
                                           : Design::Colors::redTone());
}

}  // namespace tarnwell
