#pragma once

#include <QApplication>
#include <QLabel>
#include <QList>
#include <QUrl>
#include <memory>

#include "dashboard/model/main_dashboard_model.h"
#include "dashboard/views/dashboard_view.h"
#include "data/store/database_manager.h"
#include "tests/support/temp_dir.h"

namespace tarnwell::testing {

// A dashboard page over its own pair of databases, shown offscreen, with the addresses it opens
// recorded instead of opened.
class DashboardPage {
 public:
  enum class Mode { dataset, main };

  explicit DashboardPage(Mode mode = Mode::dataset);

  [[nodiscard]] DatabaseManager& databases() { return databases_; }
  [[nodiscard]] DashboardViewModel& model() { return *model_; }
  [[nodiscard]] DashboardView& view() { return *view_; }
  [[nodiscard]] const QList<QUrl>& openedUrls() const { return opened_; }

  // Builds the model and the page; call after filling the databases.
  void open();

  template <class T = QWidget>
  [[nodiscard]] T* find(const QString& name) const {
    return view_->findChild<T*>(name);
  }
  // Text of the named label, or a marker when there is none.
  [[nodiscard]] QString text(const QString& name) const;

 private:
  Mode mode_;
  TempDir folder_;
  DatabaseManager databases_;
  std::unique_ptr<DashboardViewModel> model_;
  std::unique_ptr<DashboardView> view_;
  QList<QUrl> opened_;
};

}  // namespace tarnwell::testing
