#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>

#include "dashboard/model/dashboard_view_model.h"
#include "dashboard/views/state_screen.h"
#include "ui/url_opener.h"

class QScrollArea;
class QVBoxLayout;

namespace tarnwell {

class BreakdownPanel;
class DashboardFooter;
class KpiPanel;
class TrafficSection;

// The whole content of a dashboard window: one of the state screens or the loaded dashboard,
// and the footer while the model is loaded. It reads the model and calls three of its
// operations; it owns none of the model.
class DashboardView : public QWidget {
  Q_OBJECT

 public:
  explicit DashboardView(DashboardViewModel& viewModel, QWidget* parent = nullptr);

  [[nodiscard]] DashboardScreen currentScreen() const { return screen_; }
  // Where settings panes and web pages are opened; the system's handler by default.
  void setUrlOpener(UrlOpener opener);

 private:
  // Each change of the model refreshes the part of the page that shows it.
  void connectModel();
  void showScreen();
  void refreshKpis();
  void refreshTraffic();
  void refreshContentTypes();
  void refreshTrafficDestinations();
  void refreshDeviceTypes();
  void refreshFooter();
  void onScreenButton(const QString& objectName);
  void open(const QUrl& url);
  [[nodiscard]] QWidget* buildLoadedDashboard();

  DashboardViewModel& viewModel_;
  UrlOpener openUrl_;
  DashboardScreen screen_ = DashboardScreen::loaded;
  QString screenError_;
  QScrollArea* scrollArea_;
  QWidget* stateScreen_ = nullptr;
  QWidget* loaded_ = nullptr;
  KpiPanel* kpiPanel_ = nullptr;
  TrafficSection* traffic_ = nullptr;
  BreakdownPanel* contentTypes_ = nullptr;
  BreakdownPanel* trafficDestinations_ = nullptr;
  BreakdownPanel* deviceTypes_ = nullptr;
  DashboardFooter* footer_;
  QVBoxLayout* pageLayout_ = nullptr;
};

}  // namespace tarnwell
