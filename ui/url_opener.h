#pragma once

#include <QUrl>
#include <functional>

namespace tarnwell {

// Opens an address; windows take one so that tests can record what would have been opened.
using UrlOpener = std::function<void(const QUrl&)>;

// The desktop's handler for the address's scheme.
[[nodiscard]] UrlOpener desktopUrlOpener();

}  // namespace tarnwell
