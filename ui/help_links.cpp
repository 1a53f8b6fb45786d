#include "ui/help_links.h"

#include "platform/system_paths.h"

namespace tarnwell::help_links {

QUrl contentCachingOverview() {
  return QUrl(QStringLiteral(
      "https://support.apple.com/guide/deployment/intro-to-content-caching-depde72e125f/web"));
}

QUrl contentCachingMetrics() {
  return QUrl(QStringLiteral(
      "https://support.apple.com/guide/deployment/content-caching-metrics-dep0504346e1/web"));
}

QUrl productPage(const QString& fileName) {
  const auto folder = paths::resourcesDirectory() / "doc";
  return QUrl::fromLocalFile(QString::fromStdString(folder.string()) + QLatin1Char('/') + fileName);
}

}  // namespace tarnwell::help_links
