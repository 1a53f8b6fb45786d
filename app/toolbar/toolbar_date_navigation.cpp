#include "app/toolbar/toolbar_date_navigation.h"

#include <QHBoxLayout>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/palette_follower.h"
#include "ui/system_symbols.h"

namespace tarnwell {
namespace {

constexpr int kGlyphSize = 13;

QToolButton* chevronButton(const QString& symbol, const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  // A plain icon of one pixmap: Qt greys it out by itself while the button is disabled.
  followPalette(*button, QStringLiteral("icon"), [button, symbol] {
    button->setIcon(QIcon(systemSymbolPixmap(symbol, kGlyphSize, Design::Colors::labelPrimary(),
                                             button->devicePixelRatioF())));
  });
  button->setIconSize(QSize(kGlyphSize, kGlyphSize));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

}  // namespace

ToolbarDateNavigation::ToolbarDateNavigation(DashboardViewModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      previous_(
          chevronButton(QStringLiteral("chevron.left"), QStringLiteral("previousButton"), this)),
      title_(new QLabel(this)),
      next_(chevronButton(QStringLiteral("chevron.right"), QStringLiteral("nextButton"), this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 0, 4, 0);
  row->setSpacing(8);
  title_->setObjectName(QStringLiteral("periodTitle"));
  title_->setFont(Design::font(13));
  title_->setFixedWidth(kTitleWidth);
  title_->setAlignment(Qt::AlignCenter);
  row->addWidget(previous_, 0, Qt::AlignVCenter);
  row->addWidget(title_, 0, Qt::AlignVCenter);
  row->addWidget(next_, 0, Qt::AlignVCenter);

  connect(previous_, &QToolButton::clicked, &model_, &DashboardViewModel::navigatePrevious);
  connect(next_, &QToolButton::clicked, &model_, &DashboardViewModel::navigateNext);
  connect(&model_, &DashboardViewModel::periodChanged, this, &ToolbarDateNavigation::showModel);
  connect(&model_, &DashboardViewModel::navigationChanged, this, &ToolbarDateNavigation::showModel);
  showModel();
}

void ToolbarDateNavigation::showModel() {
  title_->setText(model_.periodTitle());
  previous_->setEnabled(model_.canNavigatePrevious());
  next_->setEnabled(model_.canNavigateNext());
}

}  // namespace tarnwell
