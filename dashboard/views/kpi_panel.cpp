#include "dashboard/views/kpi_panel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/keyboard_navigation.h"
#include "ui/styled_label.h"
#include "ui/system_symbols.h"

namespace tarnwell {

namespace {

constexpr int kBadgeDrop = 12;
constexpr int kValueLift = 2;
constexpr int kRuleInset = 12;
constexpr int kValuePoints = 26;

struct CardSpec {
  const char* objectName;
  const char* icon;
  const char* title;
};

// In the order of `Kpi`.
constexpr CardSpec kCards[] = {
    {"dataServedCard", "arrow.down.circle", "Data Served"},
    {"bandwidthSavedCard", "internaldrive", "Bandwidth Saved"},
    {"cachePressureCard", "gauge.with.dots.needle.33percent", "Cache Pressure"},
    {"cacheEfficiencyCard", "checkmark.circle", "Cache Efficiency"},
    {"peakThroughputCard", "arrow.up.arrow.down.circle", "Peak Throughput"},
};

// A 1-point rule inset from the panel's top and bottom.
class PanelRule : public QWidget {
 public:
  PanelRule() { setFixedWidth(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRect(0, kRuleInset, 1, height() - 2 * kRuleInset),
                     Design::Colors::fillTertiary());
  }
};

}  // namespace

WarningBadge::WarningBadge(QWidget* parent)
    : QWidget(parent),
      text_(makeStyledLabel(QString(), Design::font(10, QFont::Medium),
                            Design::Colors::labelPrimary(), QStringLiteral("warningText"))),
      chevron_(new SymbolView(QStringLiteral("chevron.right"), 9, Design::Colors::labelPrimary())) {
  setObjectName(QStringLiteral("warningBadge"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(text_);
  layout->addWidget(chevron_);
}

void WarningBadge::setWarning(const DashboardWarning& warning) {
  color_ = warning.color;
  hasAction_ = warning.action.has_value();
  text_->setText(warning.text);
  setLabelColor(text_, warning.color);
  chevron_->setColor(warning.color);
  chevron_->setVisible(hasAction_);
  setCursor(hasAction_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setFocusPolicy(hasAction_ ? Qt::StrongFocus : Qt::NoFocus);
  adjustSize();
}

QString WarningBadge::text() const { return text_->text(); }

void WarningBadge::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && hasAction_) emit activated();
}

void WarningBadge::keyPressEvent(QKeyEvent* event) {
  if (hasAction_ && isActivationKey(*event)) {
    emit activated();
    return;
  }
  QWidget::keyPressEvent(event);
}

KpiCard::KpiCard(const QString& icon, const QString& title, QWidget* parent)
    : QWidget(parent),
      value_(makeStyledLabel(QString(), Design::font(26, QFont::Bold),
                             Design::Colors::labelPrimary(), QStringLiteral("kpiValue"))),
      badge_(new WarningBadge(this)) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setSpacing(4);
  header->addWidget(new SymbolView(icon, 13, Design::Colors::labelSecondary()));
  header->addWidget(makeStyledLabel(title, Design::font(12, QFont::DemiBold),
                                    Design::Colors::labelSecondary(), QStringLiteral("kpiTitle")));
  header->addStretch(1);
  layout->addLayout(header);
  // The value is drawn 2 points above its place, keeping the card's height.
  layout->addSpacing(4 - kValueLift);
  // The value keeps the height of its full size and shrinks only its font to fit narrow cards.
  value_->setFixedHeight(QFontMetrics(value_->font()).height());
  value_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(value_);
  layout->addSpacing(kValueLift);
  badge_->hide();
  connect(badge_, &WarningBadge::activated, this, [this] {
    if (action_) emit warningActivated(*action_);
  });
}

void KpiCard::setValue(const QString& value) {
  value_->setText(value);
  fitValue();
}

void KpiCard::fitValue() {
  QFont font = Design::font(kValuePoints, QFont::Bold);
  const int natural = QFontMetrics(font).horizontalAdvance(value_->text());
  const int available = value_->width();
  if (natural > available && available > 0) {
    font.setPixelSize(std::max(1, kValuePoints * available / natural));
  }
  value_->setFont(font);
}

QString KpiCard::value() const { return value_->text(); }

void KpiCard::setWarning(const std::optional<DashboardWarning>& warning) {
  action_ = warning ? warning->action : std::nullopt;
  if (!warning) {
    badge_->hide();
    return;
  }
  badge_->setWarning(*warning);
  badge_->show();
  placeBadge();
}

void KpiCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitValue();
  placeBadge();
}

void KpiCard::placeBadge() {
  const QRect value = value_->geometry();
  badge_->move(value.left(), value.bottom() + 1 + kBadgeDrop - badge_->height());
  badge_->raise();
}

KpiPanel::KpiPanel(QWidget* parent) : RoundedBox(14, Design::Colors::fillQuaternary(), parent) {
  setObjectName(QStringLiteral("kpiPanel"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (const CardSpec& spec : kCards) {
    if (!cards_.isEmpty()) layout->addWidget(new PanelRule);
    auto* card = new KpiCard(QString::fromLatin1(spec.icon), QString::fromLatin1(spec.title));
    card->setObjectName(QString::fromLatin1(spec.objectName));
    layout->addWidget(card, 1);
    cards_ << card;
  }
}

}  // namespace tarnwell
