#pragma once

#include <QApplication>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "dashboard/model/dashboard_view_model.h"
#include "data/store/database_manager.h"
#include "tests/dashboard/views/support/dashboard_fixture_data.h"
#include "tests/support/hang_limit.h"
#include "tests/support/temp_dir.h"

namespace tarnwell::testing {

// A dataset-mode model over its own databases holding `days` of traffic up to now (none for
// 0), with its date range loaded.
class DatasetModel {
 public:
  explicit DatasetModel(int days = 20) : databases_(folder_.path(), std::nullopt) {
    if (days > 0) {
      const QDateTime end = QDateTime::currentDateTimeUtc();
      fillRealisticData(databases_, end.addDays(-days), end);
    }
    model_ = std::make_unique<DashboardViewModel>(databases_.logsPool(), databases_.metricsPool(),
                                                  databases_.otaLookup());
    QApplication::processEvents();
  }

  [[nodiscard]] DashboardViewModel& model() { return *model_; }

  // Waits until no load is running.
  bool waitIdle() {
    return QTest::qWaitFor([this] { return !model_->isLoading(); }, testing::kHangLimitMs);
  }

 private:
  TempDir folder_;
  DatabaseManager databases_;
  std::unique_ptr<DashboardViewModel> model_;
};

}  // namespace tarnwell::testing
