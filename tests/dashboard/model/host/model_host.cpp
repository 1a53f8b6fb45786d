// Halvane without its windows, for tests of what must outlive the application: the main model is
// made as Halvane makes it (owned by the application object, over the user's data folder) with
// the given import helper. Prints every state it enters; quits normally once the model reaches
// the state named, and with status 1 after 30 seconds without it.
// Usage: dashboard_model_host HELPER importing|loaded
#include <QCoreApplication>
#include <QMetaEnum>
#include <QTimer>
#include <cstdio>
#include <string>

#include "dashboard/model/main_dashboard_model.h"

using tarnwell::DashboardViewModel;
using tarnwell::MainModelOptions;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: dashboard_model_host HELPER importing|loaded\n");
    return 2;
  }
  MainModelOptions options = MainModelOptions::installed();
  options.helperPath = argv[1];
  const std::string until = argv[2];
  const auto owned = tarnwell::makeMainDashboardModel(options);
  auto* model = owned.get();

  const auto stateName = [model] {
    return QMetaEnum::fromType<DashboardViewModel::DataState>().valueToKey(
        static_cast<int>(model->dataState()));
  };
  const auto quitWhenReached = [model, stateName, until] {
    if (stateName() == until && !model->isLoading()) QCoreApplication::quit();
  };
  QObject::connect(model, &DashboardViewModel::dataStateChanged, [stateName, quitWhenReached] {
    std::printf("%s\n", stateName());
    std::fflush(stdout);
    quitWhenReached();
  });
  QObject::connect(model, &DashboardViewModel::isLoadingChanged, quitWhenReached);
  QTimer::singleShot(30000, [] { QCoreApplication::exit(1); });
  return QCoreApplication::exec();
}
