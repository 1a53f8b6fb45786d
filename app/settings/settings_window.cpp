#include "app/settings/settings_window.h"

#include <QEvent>
#include <QShortcut>
#include <QShowEvent>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/settings/general_tab.h"
#include "app/settings/monitoring_tab.h"
#include "app/settings/warnings_tab.h"
#include "ui/design_colors.h"
#include "ui/focus_ring.h"
#include "ui/palette_follower.h"
#include "ui/system_symbols.h"

namespace tarnwell {

SettingsWindow::SettingsWindow(DashboardViewModel& viewModel, Updater& updater,
                               SettingsServices services, QWidget* parent)
    : QWidget(parent, Qt::Window),
      model_(std::make_unique<SettingsModel>(viewModel, std::move(services))) {
  setWindowTitle(QStringLiteral("Halvane Settings"));
  setObjectName(QStringLiteral("settingsWindow"));
  tabs_ = new QTabWidget;
  tabs_->setObjectName(QStringLiteral("settingsTabs"));
  tabs_->setDocumentMode(true);
  tabs_->setFixedWidth(kWidth);
  general_ = new GeneralTab(*model_, updater);
  tabs_->addTab(general_, QStringLiteral("General"));
  tabs_->addTab(new WarningsTab(*model_), QStringLiteral("Warnings"));
  tabs_->addTab(new MonitoringTab(*model_), QStringLiteral("Monitoring"));
  // Symbols are drawn in the text's colour, so they read in a dark theme too.
  followPalette(*tabs_, QStringLiteral("tabIcons"), [this] {
    const QStringList symbols = {QStringLiteral("gearshape"), QStringLiteral("tachometer"),
                                 QStringLiteral("chart.line.uptrend.xyaxis")};
    const int size = tabs_->tabBar()->iconSize().width();
    for (int tab = 0; tab < symbols.size(); ++tab) {
      tabs_->setTabIcon(
          tab, QIcon(systemSymbolPixmap(symbols[tab], size, Design::Colors::readableMarkShade(0.85),
                                        devicePixelRatioF())));
    }
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tabs_);
  connect(tabs_, &QTabWidget::currentChanged, this, &SettingsWindow::fitCurrentTab);
  new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
  new FocusRing(*this);
  fitCurrentTab();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    model_->load();
    general_->refreshUpdateSwitch();
  }
  QWidget::showEvent(event);
}

void SettingsWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) model_->refreshHelperStatus();
  QWidget::changeEvent(event);
}

bool SettingsWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Rows shown or hidden anywhere in the window end up here once the layout settles.
  if (event->type() == QEvent::LayoutRequest) fitCurrentTab();
  return handled;
}

// The tab widget would take the tallest page's height and a wrapped caption the height of its
// widest line; here the current page's height at the window's width decides.
void SettingsWindow::fitCurrentTab() {
  QWidget* page = tabs_->currentWidget();
  const int pageWidth = kWidth;
  const int pageHeight =
      page->hasHeightForWidth() ? page->heightForWidth(pageWidth) : page->sizeHint().height();
  const int height = tabs_->tabBar()->sizeHint().height() + pageHeight;
  if (size() != QSize(kWidth, height)) setFixedSize(kWidth, height);
}

}  // namespace tarnwell
