#include "app/toolbar/main_toolbar.h"

#include "app/toolbar/toolbar_date_navigation.h"
#include "app/toolbar/toolbar_items.h"
#include "app/toolbar/toolbar_period_picker.h"
#include "app/toolbar/toolbar_service_status.h"

namespace tarnwell {
namespace {

constexpr int kSpaceWidth = 8;

QWidget* named(QWidget* item, const char* identifier) {
  item->setObjectName(QString::fromLatin1(identifier));
  item->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return item;
}

}  // namespace

QWidget* toolbarSpace(QWidget* parent) {
  auto* space = new QWidget(parent);
  space->setFixedWidth(kSpaceWidth);
  return space;
}

QWidget* toolbarFlexibleSpace(QWidget* parent) {
  auto* space = new QWidget(parent);
  space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return space;
}

QToolBar* makeMainToolbar(DashboardViewModel& model, const std::optional<QString>& computerName,
                          QWidget* parent) {
  auto* toolbar = new QToolBar(parent);
  toolbar->setObjectName(QString::fromLatin1(toolbar_items::kMainToolbar));
  toolbar->setMovable(false);
  toolbar->setFloatable(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
  toolbar->addWidget(named(new ToolbarPeriodPicker(model), toolbar_items::kPeriodSelector));
  toolbar->addWidget(toolbarSpace(toolbar));
  toolbar->addWidget(named(new ToolbarDateNavigation(model), toolbar_items::kDateNavigation));
  toolbar->addWidget(toolbarFlexibleSpace(toolbar));
  toolbar->addWidget(
      named(new ToolbarServiceStatus(model, computerName), toolbar_items::kServiceStatus));
  return toolbar;
}

}  // namespace tarnwell
