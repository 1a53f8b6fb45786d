#pragma once

#include <QString>
#include <QUrl>

namespace tarnwell::help_links {

// The OS maker's deployment-guide pages on content caching.
[[nodiscard]] QUrl contentCachingOverview();
[[nodiscard]] QUrl contentCachingMetrics();

// A page of the product web site we ship in share/tarnwell/doc, as a file URL.
[[nodiscard]] QUrl productPage(const QString& fileName);

}  // namespace tarnwell::help_links
