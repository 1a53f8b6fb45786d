#include "dashboard/views/dashboard_footer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "dashboard/views/update_button.h"
#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/styled_label.h"

namespace tarnwell {

DashboardFooter::DashboardFooter(bool showUpdateButton, QWidget* parent)
    : QWidget(parent),
      metadata_(makeStyledLabel(QString(), Design::font(10), Design::Colors::labelSecondary(),
                                QStringLiteral("footerText"))) {
  setObjectName(QStringLiteral("footer"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(6);
  layout->addStretch(1);
  layout->addWidget(metadata_);
  if (showUpdateButton) {
    layout->addWidget(makeStyledLabel(QStringLiteral("|"), Design::font(10),
                                      Design::Colors::readableMarkShadeTone(0.5),
                                      QStringLiteral("footerSeparator")));
    updateButton_ = new UpdateButton;
    layout->addWidget(updateButton_);
  }
  layout->addStretch(1);
}

void DashboardFooter::setMetadataText(const QString& text) { metadata_->setText(text); }

void DashboardFooter::setUpdating(bool updating) {
  if (updateButton_) updateButton_->setUpdating(updating);
}

void DashboardFooter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(),
                   Design::Colors::systemColor(Design::Colors::SystemRole::windowBackground));
  painter.fillRect(QRect(0, 0, width(), 1), Design::Colors::shade(0.06));
}

}  // namespace tarnwell
