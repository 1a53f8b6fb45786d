#include "dashboard/views/breakdown_panel.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "dashboard/views/breakdown_row.h"
#include "dashboard/views/horizontal_stacked_bar.h"
#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/rounded_box.h"
#include "ui/styled_label.h"

namespace tarnwell {

namespace {

constexpr qreal kBoxRadius = 10;
constexpr int kEmptyMinHeight = 200;
constexpr int kInset = 10;
constexpr int kRevealMs = 200;

}  // namespace

BreakdownPanel::BreakdownPanel(QWidget* title, const QString& emptyText, QWidget* parent)
    : QWidget(parent),
      emptyText_(emptyText),
      emptyBox_(new RoundedBox(kBoxRadius, Design::Colors::fillQuaternary())),
      contentBox_(new RoundedBox(kBoxRadius, Design::Colors::fillQuaternary())),
      contentLayout_(new QVBoxLayout(contentBox_)),
      bar_(new HorizontalStackedBar) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  layout->addWidget(title);

  emptyBox_->setObjectName(QStringLiteral("emptyState"));
  emptyBox_->setMinimumHeight(kEmptyMinHeight);
  auto* emptyLayout = new QVBoxLayout(emptyBox_);
  auto* emptyLabel = makeStyledLabel(emptyText_, Design::font(13), Design::Colors::labelSecondary(),
                                     QStringLiteral("emptyText"));
  emptyLabel->setAlignment(Qt::AlignCenter);
  emptyLabel->setWordWrap(true);
  emptyLayout->addWidget(emptyLabel);
  layout->addWidget(emptyBox_);

  contentBox_->setObjectName(QStringLiteral("contentBox"));
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  contentLayout_->setSpacing(0);
  auto* barHolder = new QWidget;
  auto* barLayout = new QVBoxLayout(barHolder);
  barLayout->setContentsMargins(kInset, 14, kInset, 14);
  bar_->setObjectName(QStringLiteral("stackedBar"));
  barLayout->addWidget(bar_);
  contentLayout_->addWidget(barHolder);
  contentLayout_->addWidget(makeDivider(kInset));
  layout->addWidget(contentBox_);
  layout->addStretch(1);
  setRows({});
}

bool BreakdownPanel::isEmptyStateShown() const { return !emptyBox_->isHidden(); }

bool BreakdownPanel::sameStructure(const QList<BreakdownPanelRow>& rows) const {
  if (rows.size() != rows_.size()) return false;
  for (int i = 0; i < rows.size(); ++i) {
    const auto& a = rows[i];
    const auto& b = rows_[i];
    if (a.key != b.key || a.label != b.label || a.color != b.color ||
        a.proportion != b.proportion || a.percentage != b.percentage ||
        a.hasDisclosure != b.hasDisclosure || a.details != b.details) {
      return false;
    }
  }
  return true;
}

void BreakdownPanel::setRows(const QList<BreakdownPanelRow>& rows) {
  const bool inPlace = !rows.isEmpty() && sameStructure(rows);
  if (!inPlace) rebuild(rows);
  rows_ = rows;
  applyExpansion(rows, inPlace);
  emptyBox_->setHidden(!rows.isEmpty());
  contentBox_->setHidden(rows.isEmpty());
}

void BreakdownPanel::rebuild(const QList<BreakdownPanelRow>& rows) {
  for (QWidget* item : rowItems_) delete item;
  rowItems_.clear();
  rowWidgets_.clear();
  QList<HorizontalStackedBar::Segment> segments;
  for (int i = 0; i < rows.size(); ++i) {
    const BreakdownPanelRow& row = rows[i];
    segments << HorizontalStackedBar::Segment{row.color, row.label, row.proportion};
    if (i > 0) {
      rowItems_ << makeDivider(kInset);
      contentLayout_->addWidget(rowItems_.back());
    }
    auto* rowWidget =
        new BreakdownRow(row.color, row.label, row.percentage, row.hasDisclosure, row.isExpanded);
    const QString key = row.key;
    connect(rowWidget, &BreakdownRow::clicked, this, [this, key] { emit rowToggled(key); });
    rowItems_ << rowWidget;
    contentLayout_->addWidget(rowWidget);
    QWidget* details = makeDetails(row);
    rowItems_ << details;
    contentLayout_->addWidget(details);
    rowWidgets_ << RowWidgets{rowWidget, details};
  }
  bar_->setSegments(segments);
}

QWidget* BreakdownPanel::makeDetails(const BreakdownPanelRow& row) {
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("detailRows"));
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (const auto& detail : row.details) {
    layout->addWidget(new DetailRow(detail.name, detail.percentage));
  }
  holder->setHidden(true);
  return holder;
}

void BreakdownPanel::applyExpansion(const QList<BreakdownPanelRow>& rows, bool animate) {
  for (int i = 0; i < rows.size(); ++i) {
    const bool show = rows[i].isExpanded && !rows[i].details.isEmpty();
    RowWidgets& widgets = rowWidgets_[i];
    widgets.row->setExpanded(rows[i].isExpanded);
    if (show == !widgets.details->isHidden()) continue;
    if (!animate) {
      widgets.details->setHidden(!show);
      continue;
    }
    // Reveal or fold the detail rows by animating the holder's height limit.
    QWidget* details = widgets.details;
    const int full = details->sizeHint().height();
    auto* reveal = new QPropertyAnimation(details, "maximumHeight", details);
    reveal->setDuration(kRevealMs);
    reveal->setEasingCurve(QEasingCurve::InOutQuad);
    reveal->setStartValue(show ? 0 : full);
    reveal->setEndValue(show ? full : 0);
    if (show) details->setVisible(true);
    connect(reveal, &QPropertyAnimation::finished, details, [details, show] {
      details->setMaximumHeight(QWIDGETSIZE_MAX);
      details->setVisible(show);
    });
    reveal->start(QAbstractAnimation::DeleteWhenStopped);
  }
}

}  // namespace tarnwell
