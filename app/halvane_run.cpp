#include "app/halvane_run.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>

#include "app/main_window.h"
#include "app/screenshot_option.h"
#include "dashboard/model/dashboard_view_model.h"

namespace tarnwell {

int runHalvane(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Halvane"));
  QApplication::setQuitOnLastWindowClosed(true);

  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("Save a picture of the loaded dashboard to <file> and quit."),
      QStringLiteral("file"));
  parser.addOption(screenshot);
  parser.process(app);

  // Owned for the life of the process, like the application's delegate owns it.
  auto* viewModel = new DashboardViewModel(&app);
  QObject::connect(&app, &QGuiApplication::applicationStateChanged, viewModel,
                   [viewModel](Qt::ApplicationState state) {
                     if (state == Qt::ApplicationActive) viewModel->applicationDidBecomeActive();
                   });

  MainWindow window(*viewModel);
  window.show();
  if (parser.isSet(screenshot)) {
    saveScreenshotWhenLoaded(window, *viewModel, parser.value(screenshot),
                             std::chrono::seconds(60));
  }
  return QApplication::exec();
}

}  // namespace tarnwell
