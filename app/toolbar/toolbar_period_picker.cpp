#include "app/toolbar/toolbar_period_picker.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/palette_follower.h"

namespace tarnwell {
namespace {

// Adjacent segments share one border; the outer corners are rounded.
QString segmentStyle() {
  using Design::Colors::SystemRole;
  const QString edge = Design::Colors::shade(0.18).name(QColor::HexArgb);
  const QString chosen = Design::Colors::systemColor(SystemRole::selection).name(QColor::HexArgb);
  return QStringLiteral(
             "QPushButton { background: %4; border: 1px solid %1; padding: 3px 0; color: %3; }"
             "QPushButton:checked { background: %2; }"
             "QPushButton#segmentDay { border-top-left-radius: 6px; "
             "border-bottom-left-radius: 6px; }"
             "QPushButton#segmentWeek { border-left: none; border-right: none; }"
             "QPushButton#segmentMonth { border-top-right-radius: 6px; "
             "border-bottom-right-radius: 6px; }")
      .arg(edge, chosen, Design::Colors::labelPrimary().color().name(QColor::HexArgb),
           Design::Colors::systemColor(SystemRole::controlBackground).name());
}

int indexOf(DashboardViewModel::Period period) {
  return std::max(0, static_cast<int>(DashboardViewModel::allPeriods().indexOf(period)));
}

}  // namespace

ToolbarPeriodPicker::ToolbarPeriodPicker(DashboardViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model), segments_(new QButtonGroup(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const auto periods = DashboardViewModel::allPeriods();
  for (int index = 0; index < periods.size(); ++index) {
    const QString label = DashboardViewModel::rawValue(periods[index]);
    auto* segment = new QPushButton(label, this);
    segment->setObjectName(QStringLiteral("segment") + label);
    segment->setCheckable(true);
    segment->setFocusPolicy(Qt::StrongFocus);
    segment->setFont(Design::font(13));
    segment->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    segments_->addButton(segment, index);
    row->addWidget(segment, 1);
  }
  segments_->setExclusive(true);
  followPalette(*this, QStringLiteral("segments"), [this] { setStyleSheet(segmentStyle()); });
  setFixedWidth(kWidth);
  showModelPeriod();

  // idClicked comes only from the user, never from showModelPeriod().
  connect(segments_, &QButtonGroup::idClicked, this, [this](int index) {
    emit selectionChanged(index);
    model_.setSelectedPeriod(DashboardViewModel::allPeriods().value(index));
  });
  connect(&model_, &DashboardViewModel::selectedPeriodChanged, this,
          &ToolbarPeriodPicker::showModelPeriod);
}

void ToolbarPeriodPicker::showModelPeriod() {
  const int index = indexOf(model_.selectedPeriod());
  if (segments_->checkedId() != index) segments_->button(index)->setChecked(true);
}

}  // namespace tarnwell
