// Halvane's start-up as the user sees it: from the start of the process to the first paint of
// the main window, and to the first paint of the loaded dashboard. Runs the application object
// over the data folder of the environment (XDG_DATA_HOME) and quits after that second paint,
// printing both times in milliseconds, so a whole-process timer sees the same start-up.
//
//   first_paint_bench      (with QT_QPA_PLATFORM=offscreen where there is no display)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

#include "app/shell/tarnwell_app.h"

namespace {

// Notes the first paint of any widget of the window, and the first once its dashboard shows
// data.
class PaintWatch : public QObject {
 public:
  PaintWatch(const QElapsedTimer& clock, const QWidget& window,
             const tarnwell::DashboardViewModel& model)
      : clock_(clock), window_(window), model_(model) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::Paint || !widget || widget->window() != &window_) {
      return QObject::eventFilter(watched, event);
    }
    if (firstPaint_ < 0) firstPaint_ = clock_.elapsed();
    const bool loaded = model_.dataState() == tarnwell::DashboardViewModel::DataState::loaded &&
                        !model_.isLoading();
    if (loaded && !quitting_) {
      quitting_ = true;
      std::printf("first paint: %lld ms, loaded dashboard painted: %lld ms\n",
                  static_cast<long long>(firstPaint_), static_cast<long long>(clock_.elapsed()));
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  const QElapsedTimer& clock_;
  const QWidget& window_;
  const tarnwell::DashboardViewModel& model_;
  qint64 firstPaint_ = -1;
  bool quitting_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  QApplication app(argc, argv);
  tarnwell::TarnwellApp application(tarnwell::MainModelOptions::installed(),
                                    tarnwell::LaunchAgentLocations::installed(), QUrl());
  PaintWatch watch(clock, application.mainWindow(), application.delegate().viewModel());
  app.installEventFilter(&watch);
  application.launch();
  return QApplication::exec();
}
