#include "dashboard/views/section_header_with_info.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include "ui/design_colors.h"
#include "ui/info_popover.h"
#include "ui/keyboard_navigation.h"
#include "ui/styled_label.h"
#include "ui/system_symbols.h"

namespace tarnwell {

namespace {

constexpr int kHoverDelayMs = 1000;

}  // namespace

SectionHeaderWithInfo::SectionHeaderWithInfo(const QString& title, const QString& tooltip,
                                             QWidget* parent)
    : QWidget(parent),
      tooltip_(tooltip),
      icon_(new SymbolView(QStringLiteral("info.circle"), 11,
                           Design::Colors::readableMarkShadeTone(0.3))) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  QLabel* titleLabel = makeSectionTitle(title);
  icon_->setObjectName(QStringLiteral("infoIcon"));
  icon_->setVerticalOffset(1);
  icon_->setCursor(Qt::PointingHandCursor);
  icon_->setFocusPolicy(Qt::StrongFocus);
  icon_->installEventFilter(this);
  layout->addWidget(titleLabel);
  layout->addWidget(icon_);
  layout->addStretch(1);
  hoverTask_.setSingleShot(true);
  hoverTask_.setTimerType(Qt::PreciseTimer);
  hoverTask_.setInterval(kHoverDelayMs);
  connect(&hoverTask_, &QTimer::timeout, this, [this] { setShowPopover(true); });
}

SectionHeaderWithInfo::~SectionHeaderWithInfo() { delete popover_; }

QWidget* SectionHeaderWithInfo::infoIcon() const { return icon_; }

bool SectionHeaderWithInfo::eventFilter(QObject* watched, QEvent* event) {
  if (watched != icon_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Enter:
      hoverTask_.start();
      break;
    case QEvent::Leave:
      hoverTask_.stop();
      setShowPopover(false);
      break;
    case QEvent::MouseButtonPress:
      setShowPopover(!showPopover_);
      return true;
    case QEvent::KeyPress:
      if (isActivationKey(*static_cast<QKeyEvent*>(event))) {
        setShowPopover(!showPopover_);
        return true;
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void SectionHeaderWithInfo::hideEvent(QHideEvent*) {
  hoverTask_.stop();
  setShowPopover(false);
}

void SectionHeaderWithInfo::setShowPopover(bool show) {
  showPopover_ = show;
  if (show) {
    if (!popover_) popover_ = new InfoPopover(tooltip_, icon_);
    popover_->showBesideAnchor();
  } else if (popover_) {
    popover_->hide();
  }
}

}  // namespace tarnwell
