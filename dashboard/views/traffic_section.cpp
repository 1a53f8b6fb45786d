#include "dashboard/views/traffic_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/color_dot.h"
#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/rounded_box.h"
#include "ui/styled_label.h"

namespace tarnwell {

namespace {

constexpr int kEmptyMinHeight = 195;

QWidget* legendItem(const QColor& color, const QString& label) {
  auto* item = new QWidget;
  auto* layout = new QHBoxLayout(item);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(new ColorDot(color, 10));
  layout->addWidget(makeStyledLabel(label, Design::font(13), Design::Colors::labelPrimary()));
  return item;
}

}  // namespace

TrafficSection::TrafficSection(QWidget* parent)
    : QWidget(parent),
      title_(makeStyledLabel(QString(), Design::font(13, QFont::DemiBold),
                             Design::Colors::labelPrimary())),
      chart_(new TrafficChart),
      emptyBox_(new RoundedBox(14, Design::Colors::fillQuaternary())) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->setSpacing(24);
  title_->setObjectName(QStringLiteral("trafficTitle"));
  header->addWidget(title_);
  header->addStretch(1);
  header->addWidget(legendItem(Design::Colors::chartCached(), QStringLiteral("Cached")));
  header->addWidget(legendItem(Design::Colors::chartNonCached(), QStringLiteral("Non-cached")));
  layout->addLayout(header);
  chart_->setObjectName(QStringLiteral("trafficChart"));
  layout->addWidget(chart_);
  emptyBox_->setObjectName(QStringLiteral("trafficEmptyState"));
  emptyBox_->setMinimumHeight(kEmptyMinHeight);
  auto* emptyLayout = new QVBoxLayout(emptyBox_);
  auto* emptyText = makeStyledLabel(QStringLiteral("No traffic data available for this period"),
                                    Design::font(13), Design::Colors::labelSecondary());
  emptyText->setAlignment(Qt::AlignCenter);
  emptyLayout->addWidget(emptyText);
  layout->addWidget(emptyBox_);
  setData(QString(), {}, DashboardViewModel::Period::week);
}

void TrafficSection::setData(const QString& title, QList<TrafficDataPoint> points,
                             DashboardViewModel::Period period) {
  title_->setText(title);
  const bool empty = points.empty();
  chart_->setData(std::move(points), period);
  chart_->setHidden(empty);
  emptyBox_->setHidden(!empty);
}

bool TrafficSection::isEmptyStateShown() const { return !emptyBox_->isHidden(); }

}  // namespace tarnwell
