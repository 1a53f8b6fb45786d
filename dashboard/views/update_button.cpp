#include "dashboard/views/update_button.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/progress_spinner.h"
#include "ui/styled_label.h"
#include "ui/system_symbols.h"

namespace tarnwell {

UpdateButton::UpdateButton(QWidget* parent)
    : QAbstractButton(parent),
      text_(makeStyledLabel(QStringLiteral("Update"), Design::font(10),
                            Design::Colors::labelSecondary(), QStringLiteral("updateText"))),
      spinner_(new ProgressSpinner(10)),
      arrow_(new SymbolView(QStringLiteral("arrow.clockwise"), 9,
                            Design::Colors::readableMarkShadeTone(0.5))) {
  setObjectName(QStringLiteral("updateButton"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);
  layout->addWidget(text_);
  layout->addWidget(spinner_);
  arrow_->setObjectName(QStringLiteral("updateArrow"));
  arrow_->setVerticalOffset(-1);
  layout->addWidget(arrow_);
  for (QWidget* child : {static_cast<QWidget*>(text_), static_cast<QWidget*>(spinner_),
                         static_cast<QWidget*>(arrow_)}) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  refreshLook();
}

QSize UpdateButton::sizeHint() const { return layout()->sizeHint(); }

void UpdateButton::setUpdating(bool updating) {
  isUpdating_ = updating;
  setEnabled(!updating);
  refreshLook();
}

bool UpdateButton::isTextUnderlined() const { return text_->font().underline(); }

void UpdateButton::paintEvent(QPaintEvent*) {}

void UpdateButton::enterEvent(QEnterEvent*) {
  isHovering_ = true;
  refreshLook();
}

void UpdateButton::leaveEvent(QEvent*) {
  isHovering_ = false;
  refreshLook();
}

void UpdateButton::refreshLook() {
  QFont font = text_->font();
  font.setUnderline(isHovering_ && !isUpdating_);
  text_->setFont(font);
  spinner_->setVisible(isUpdating_);
  arrow_->setVisible(!isUpdating_);
}

}  // namespace tarnwell
