#include "tests/dashboard/views/support/dashboard_page.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "tests/support/hang_limit.h"

namespace tarnwell::testing {

DashboardPage::DashboardPage(Mode mode) : mode_(mode), databases_(folder_.path(), std::nullopt) {}

void DashboardPage::open() {
  if (mode_ == Mode::dataset) {
    model_ = std::make_unique<DashboardViewModel>(databases_.logsPool(), databases_.metricsPool(),
                                                  databases_.otaLookup());
  } else {
    MainModelOptions options{folder_.path(), [this]() -> DatabaseManager& { return databases_; },
                             folder_.path() / "no-helper" / "drovan", std::chrono::hours(1)};
    model_ = makeMainDashboardModel(options);
  }
  // Both kinds of model open with one load, read off the GUI thread; the tests set fields of
  // their own afterwards, so that load must have ended first.
  QSignalSpy loading(model_.get(), &DashboardViewModel::isLoadingChanged);
  if (!QTest::qWaitFor([&] { return loading.size() >= 2; }, testing::kHangLimitMs)) {
    ADD_FAILURE() << "the model's first load did not end";
  }
  QApplication::processEvents();
  view_ = std::make_unique<DashboardView>(*model_);
  view_->setUrlOpener([this](const QUrl& url) { opened_ << url; });
  view_->resize(1280, 800);
  view_->show();
  QApplication::processEvents();
}

QString DashboardPage::text(const QString& name) const {
  const auto* label = find<QLabel>(name);
  return label ? label->text() : QStringLiteral("<no label %1>").arg(name);
}

}  // namespace tarnwell::testing
