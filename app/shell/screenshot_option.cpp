/*
 * Polls the model every 100 ms until it shows a loaded dashboard, then waits a further 300 ms and
 * grabs the window into `path`.
 */
#include "app/shell/screenshot_option.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

#include "dashboard/model/dashboard_view_model.h"

namespace tarnwell {

namespace {

constexpr int kPollMs = 100;
// Lets the last layout and paint of the loaded page settle before the grab.
constexpr int kSettleMs = 300;

// Loaded alone is not enough: a reload in progress or a set error also means no screenshot yet.
bool dashboardShown(const DashboardViewModel& model) {
  return model.dataState() == DashboardViewModel::DataState::loaded && !model.isLoading() &&
         model.error().isNull();
}

void finish(int status, const QString& message) {
  std::fprintf(status == 0 ? stdout : stderr, "%s\n", message.toLocal8Bit().constData());
  QApplication::exit(status);
}

}  // namespace

void saveScreenshotWhenLoaded(QWidget& window, DashboardViewModel& model, const QString& path,
                              std::chrono::milliseconds timeout) {
  // Parented to the window, so the timer and its lambda go away with it; the window and model
  // captured by reference must outlive it.
  auto* poll = new QTimer(&window);
  // Measured on the steady clock, so a change of wall-clock time neither shortens nor stretches
  // the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  QObject::connect(poll, &QTimer::timeout, &window, [&window, &model, path, poll, deadline] {
    if (!dashboardShown(model)) {
      if (std::chrono::steady_clock::now() < deadline) return;
      poll->stop();
      finish(1, QStringLiteral("halvane: the dashboard did not load; no screenshot saved"));
      return;
    }
    poll->stop();
    // With the window as context, the grab is dropped if the window is destroyed during the settle
    // delay.
    QTimer::singleShot(kSettleMs, &window, [&window, path] {
      if (!window.grab().save(path)) {
        finish(1, QStringLiteral("halvane: cannot write the screenshot to %1").arg(path));
        return;
      }
      finish(0, QFileInfo(path).absoluteFilePath());
    });
  });
  poll->start(kPollMs);
}

}  // namespace tarnwell
