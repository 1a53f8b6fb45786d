#pragma once

#include <QString>
#include <QWidget>
#include <chrono>

namespace tarnwell {

class DashboardViewModel;

// Waits until the model shows its loaded dashboard, then saves the window as a picture and ends
// the application: status 0 and the file's path on standard output, or status 1 and the reason
// on standard error when the dashboard does not load in time or the file cannot be written.
void saveScreenshotWhenLoaded(QWidget& window, DashboardViewModel& model, const QString& path,
                              std::chrono::milliseconds timeout);

}  // namespace tarnwell
