#include "dashboard/views/dashboard_view.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "dashboard/views/breakdown_panel.h"
#include "dashboard/views/dashboard_footer.h"
#include "dashboard/views/dashboard_warnings.h"
#include "dashboard/views/kpi_panel.h"
#include "dashboard/views/section_header_with_info.h"
#include "dashboard/views/traffic_section.h"
#include "dashboard/views/update_button.h"
#include "platform/printable_name.h"
#include "ui/design_colors.h"
#include "ui/palette_follower.h"
#include "ui/styled_label.h"

namespace tarnwell {

namespace {

using DataState = DashboardViewModel::DataState;

constexpr int kMinimumWidth = 1024;

const QString kLogBreakdownInfo = QStringLiteral(
    "This breakdown is extracted from system log messages and may not constitute a "
    "comprehensive record of all events.");

QWidget* column(int spacing, const QList<QWidget*>& items) {
  auto* holder = new QWidget;
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* item : items) layout->addWidget(item);
  return holder;
}

template <class Detail>
QList<BreakdownPanelRow::Detail> detailRows(const QList<Detail>& details) {
  QList<BreakdownPanelRow::Detail> rows;
  for (const auto& detail : details) {
    // A model name the log export does not know is shown as it came, escaped.
    rows << BreakdownPanelRow::Detail{QString::fromStdString(printableName(detail.name)),
                                      DashboardViewModel::formatPercentage(detail.percentage)};
  }
  return rows;
}

// "Apps" reads "Applications" on screen; the palette still gets the display name.
QString shownLabel(const QString& displayName) {
  return displayName == QLatin1String("Apps") ? QStringLiteral("Applications") : displayName;
}

// Rows of a panel whose categories can expand into detail rows.
template <class Row, class DetailMap>
QList<BreakdownPanelRow> expandableRows(const QList<Row>& items, std::string Row::*keyField,
                                        const QSet<QString>& expanded, const DetailMap& details,
                                        QColor (*palette)(const QString&),
                                        const std::function<bool(const QString&)>& hasDetails) {
  QList<BreakdownPanelRow> rows;
  for (const Row& item : items) {
    const QString key = QString::fromStdString(item.*keyField);
    const QString name = QString::fromStdString(item.displayName);
    rows << BreakdownPanelRow{key,
                              shownLabel(name),
                              palette(name),
                              item.percentage,
                              DashboardViewModel::formatPercentage(item.percentage),
                              hasDetails(key),
                              expanded.contains(key),
                              detailRows(details.value(key))};
  }
  return rows;
}

// A grey thumb on the page's groove without arrows: the style's own light thumb on its grey
// groove reads as the opposite position.
QString pageScrollBarStyle() {
  return QStringLiteral(
             "QScrollBar:vertical { background: %3; width: 12px; margin: 0; border: none; }"
             "QScrollBar::handle:vertical { background: %1; border-radius: 3px; "
             "min-height: 32px; margin: 2px 3px; }"
             "QScrollBar::handle:vertical:hover { background: %2; }"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
             "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
      .arg(Design::Colors::shade(0.28).name(QColor::HexArgb),
           Design::Colors::shade(0.45).name(QColor::HexArgb),
           Design::Colors::systemColor(Design::Colors::SystemRole::windowBackground).name());
}

}  // namespace

DashboardView::DashboardView(DashboardViewModel& viewModel, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      openUrl_(desktopUrlOpener()),
      scrollArea_(new QScrollArea),
      footer_(new DashboardFooter(viewModel.showUpdateButton())) {
  setObjectName(QStringLiteral("dashboardView"));
  // The window that shows the page keeps it at least 1024 x 768 with its bars and frame; the
  // page itself may be lower, as it scrolls.
  setMinimumWidth(kMinimumWidth);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  scrollArea_->setObjectName(QStringLiteral("pageScrollArea"));
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget;
  page->setAutoFillBackground(true);
  pageLayout_ = new QVBoxLayout(page);
  pageLayout_->setContentsMargins(0, 0, 0, 0);
  pageLayout_->setSpacing(0);
  loaded_ = buildLoadedDashboard();
  pageLayout_->addWidget(loaded_);
  pageLayout_->addStretch(1);
  scrollArea_->setWidget(page);
  // The page's background behind the page only: on the whole view it would reach the scroll
  // bar, whose thumb then vanishes into its groove.
  const Tone pageBackground =
      Design::Colors::roleTone(Design::Colors::SystemRole::windowBackground);
  setPaletteTone(*page, QPalette::Window, pageBackground);
  setPaletteTone(*scrollArea_->viewport(), QPalette::Window, pageBackground);
  scrollArea_->viewport()->setAutoFillBackground(true);
  QScrollBar* scrollBar = scrollArea_->verticalScrollBar();
  followPalette(*scrollBar, QStringLiteral("style"),
                [scrollBar] { scrollBar->setStyleSheet(pageScrollBarStyle()); });
  layout->addWidget(scrollArea_, 1);
  layout->addWidget(footer_);

  if (UpdateButton* button = footer_->updateButton()) {
    connect(button, &QAbstractButton::clicked, &viewModel_, &DashboardViewModel::updateData);
  }
  connectModel();
  refreshKpis();
  refreshTraffic();
  refreshContentTypes();
  refreshTrafficDestinations();
  refreshDeviceTypes();
  refreshFooter();
  showScreen();
  // The warning colours are worked out for the palette.
  followPalette(*this, QStringLiteral("warnings"), [this] { refreshKpis(); });
}

void DashboardView::connectModel() {
  const auto& model = viewModel_;
  for (auto signal : {&DashboardViewModel::dataStateChanged, &DashboardViewModel::errorChanged}) {
    connect(&model, signal, this, &DashboardView::showScreen);
  }
  for (auto signal :
       {&DashboardViewModel::totalVolumeRequestedChanged,
        &DashboardViewModel::totalVolumeCachedChanged, &DashboardViewModel::cachePressureChanged,
        &DashboardViewModel::cacheEfficiencyChanged, &DashboardViewModel::peakThroughputChanged,
        &DashboardViewModel::pressureEnabledChanged, &DashboardViewModel::pressureWarningChanged,
        &DashboardViewModel::pressureCriticalChanged, &DashboardViewModel::throughputEnabledChanged,
        &DashboardViewModel::throughputWarningChanged,
        &DashboardViewModel::throughputCriticalChanged}) {
    connect(&model, signal, this, &DashboardView::refreshKpis);
  }
  for (auto signal :
       {&DashboardViewModel::trafficDataChanged, &DashboardViewModel::selectedPeriodChanged,
        &DashboardViewModel::periodChanged}) {
    connect(&model, signal, this, &DashboardView::refreshTraffic);
  }
  for (auto signal : {&DashboardViewModel::contentBreakdownChanged,
                      &DashboardViewModel::expandedContentTypesChanged,
                      &DashboardViewModel::contentDetailsChanged}) {
    connect(&model, signal, this, &DashboardView::refreshContentTypes);
  }
  connect(&model, &DashboardViewModel::trafficDestinationChanged, this,
          &DashboardView::refreshTrafficDestinations);
  for (auto signal : {&DashboardViewModel::deviceBreakdownChanged,
                      &DashboardViewModel::expandedDeviceTypesChanged,
                      &DashboardViewModel::deviceDetailsChanged}) {
    connect(&model, signal, this, &DashboardView::refreshDeviceTypes);
  }
  for (auto signal :
       {&DashboardViewModel::isUpdatingChanged, &DashboardViewModel::footerMetadataTextChanged}) {
    connect(&model, signal, this, &DashboardView::refreshFooter);
  }
}

void DashboardView::setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

// Like the toolbar's status item, the controls that would open a settings pane do nothing:
// handing such an address to the desktop only fails.
void DashboardView::open(const QUrl& url) {
  if (!isSettingsPane(url)) openUrl_(url);
}

QWidget* DashboardView::buildLoadedDashboard() {
  kpiPanel_ = new KpiPanel;
  for (KpiCard* card : kpiPanel_->cards()) {
    connect(card, &KpiCard::warningActivated, this, &DashboardView::open);
  }
  QLabel* heading = makeSectionTitle(QStringLiteral("Performance"));
  heading->setObjectName(QStringLiteral("performanceHeading"));
  traffic_ = new TrafficSection;
  traffic_->setObjectName(QStringLiteral("trafficSection"));

  contentTypes_ = new BreakdownPanel(
      new SectionHeaderWithInfo(QStringLiteral("Content Types"), kLogBreakdownInfo),
      QStringLiteral("Log data not available for this period"));
  contentTypes_->setObjectName(QStringLiteral("contentTypesPanel"));
  connect(contentTypes_, &BreakdownPanel::rowToggled, &viewModel_,
          &DashboardViewModel::toggleContentExpansion);
  trafficDestinations_ =
      new BreakdownPanel(makeSectionTitle(QStringLiteral("Traffic Destinations")),
                         QStringLiteral("No traffic data available"));
  trafficDestinations_->setObjectName(QStringLiteral("trafficDestinationPanel"));
  deviceTypes_ = new BreakdownPanel(
      new SectionHeaderWithInfo(QStringLiteral("Device Types"), kLogBreakdownInfo),
      QStringLiteral("No device data available"));
  deviceTypes_->setObjectName(QStringLiteral("deviceTypesPanel"));
  connect(deviceTypes_, &BreakdownPanel::rowToggled, &viewModel_,
          &DashboardViewModel::toggleDeviceTypeExpansion);

  auto* breakdowns = new QWidget;
  auto* row = new QHBoxLayout(breakdowns);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(24);
  for (BreakdownPanel* panel : {contentTypes_, trafficDestinations_, deviceTypes_}) {
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(panel, 1, Qt::AlignTop);
  }

  auto* dashboard = new QWidget;
  dashboard->setObjectName(QStringLiteral("loadedDashboard"));
  auto* layout = new QVBoxLayout(dashboard);
  layout->setContentsMargins(24, 10, 24, 10);
  layout->setSpacing(32);
  layout->addWidget(column(10, {heading, kpiPanel_}));
  layout->addWidget(column(10, {traffic_}));
  layout->addWidget(breakdowns);
  return dashboard;
}

void DashboardView::showScreen() {
  const QString error = viewModel_.error();
  const DashboardScreen screen = chooseDashboardScreen(viewModel_.dataState(), !error.isNull());
  footer_->setVisible(viewModel_.dataState() == DataState::loaded);
  if (screen == screen_ && error == screenError_ &&
      (stateScreen_ || screen == DashboardScreen::loaded)) {
    return;
  }
  screen_ = screen;
  screenError_ = error;
  if (stateScreen_) {
    // Its own button may be what changed the state: leave the page now, delete it later.
    stateScreen_->hide();
    stateScreen_->setParent(nullptr);
    stateScreen_->deleteLater();
    stateScreen_ = nullptr;
  }
  loaded_->setVisible(screen == DashboardScreen::loaded);
  if (screen == DashboardScreen::loaded) return;
  auto* stateScreen = new StateScreen(stateScreenContent(screen, error));
  connect(stateScreen, &StateScreen::buttonClicked, this, &DashboardView::onScreenButton);
  stateScreen_ = stateScreen;
  pageLayout_->insertWidget(0, stateScreen_);
}

void DashboardView::onScreenButton(const QString& objectName) {
  if (objectName == QLatin1String("openFullDiskAccessButton")) {
    open(fullDiskAccessSettingsUrl());
  } else if (objectName == QLatin1String("retryImportButton")) {
    viewModel_.triggerFirstImport();
  } else if (objectName == QLatin1String("retryButton")) {
    viewModel_.loadData();
  }
}

void DashboardView::refreshKpis() {
  const auto& model = viewModel_;
  KpiCard* pressure = kpiPanel_->card(Kpi::cachePressure);
  KpiCard* throughput = kpiPanel_->card(Kpi::peakThroughput);
  kpiPanel_->card(Kpi::dataServed)
      ->setValue(DashboardViewModel::formatBytes(model.totalVolumeRequested()));
  kpiPanel_->card(Kpi::bandwidthSaved)
      ->setValue(DashboardViewModel::formatBytes(model.totalVolumeCached()));
  pressure->setValue(DashboardViewModel::formatCachePressure(model.cachePressure()));
  pressure->setWarning(cachePressureWarning(model));
  kpiPanel_->card(Kpi::cacheEfficiency)
      ->setValue(DashboardViewModel::formatEfficiency(model.cacheEfficiency()));
  throughput->setValue(DashboardViewModel::formatThroughput(model.peakThroughput()));
  throughput->setWarning(peakThroughputWarning(model));
}

void DashboardView::refreshTraffic() {
  traffic_->setData(viewModel_.trafficChartTitle(), viewModel_.trafficData(),
                    viewModel_.selectedPeriod());
}

void DashboardView::refreshContentTypes() {
  contentTypes_->setRows(expandableRows(
      viewModel_.contentBreakdown(), &LogsRepository::ContentBreakdown::assetType,
      viewModel_.expandedContentTypes(), viewModel_.contentDetails(), Design::Colors::contentType,
      [this](const QString& key) { return viewModel_.hasContentDetailData(key); }));
}

void DashboardView::refreshTrafficDestinations() {
  QList<BreakdownPanelRow> rows;
  for (const auto& item : viewModel_.trafficDestination()) {
    rows << BreakdownPanelRow{item.key,
                              item.displayName,
                              Design::Colors::trafficDestination(item.displayName),
                              item.percentage,
                              DashboardViewModel::formatPercentage(item.percentage),
                              false,
                              false,
                              {}};
  }
  trafficDestinations_->setRows(rows);
}

void DashboardView::refreshDeviceTypes() {
  deviceTypes_->setRows(expandableRows(
      viewModel_.deviceBreakdown(), &LogsRepository::DeviceBreakdown::clientType,
      viewModel_.expandedDeviceTypes(), viewModel_.deviceDetails(), Design::Colors::deviceType,
      [this](const QString& key) { return viewModel_.hasDeviceDetailData(key); }));
}

void DashboardView::refreshFooter() {
  footer_->setMetadataText(viewModel_.footerMetadataText());
  footer_->setUpdating(viewModel_.isUpdating());
}

}  // namespace tarnwell
