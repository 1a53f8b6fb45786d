#include "ui/url_opener.h"

#include <QDesktopServices>

namespace tarnwell {

UrlOpener desktopUrlOpener() {
  return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

}  // namespace tarnwell
