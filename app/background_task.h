#pragma once

#include <QCoreApplication>
#include <QThreadPool>
#include <memory>
#include <utility>

namespace tarnwell {

// Runs `work()` on a pool thread, then `then(result)` on the GUI thread. `then` must hold no
// pointer to an object that may be gone by then except through a QPointer.
template <class Work, class Then>
void runInBackground(Work work, Then then) {
  QThreadPool::globalInstance()->start([work = std::move(work), then = std::move(then)]() mutable {
    auto result = std::make_shared<decltype(work())>(work());
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;  // the application has ended meanwhile
    QMetaObject::invokeMethod(
        application, [then = std::move(then), result]() mutable { then(std::move(*result)); },
        Qt::QueuedConnection);
  });
}

}  // namespace tarnwell
