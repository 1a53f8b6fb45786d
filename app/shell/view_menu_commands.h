#pragma once

#include <QAction>
#include <QMenu>
#include <QMetaObject>
#include <QObject>

#include "app/active_view_model_tracker.h"

namespace tarnwell {

// The View menu's period and navigation items. Each acts on the tracker's model as it is when
// the item is chosen; the items are disabled while there is none, and Previous and Next also
// while that model cannot move that way.
class ViewMenuCommands : public QObject {
  Q_OBJECT

 public:
  ViewMenuCommands(QMenu& menu, ActiveViewModelTracker& tracker);

  [[nodiscard]] QAction* dayAction() const { return day_; }
  [[nodiscard]] QAction* weekAction() const { return week_; }
  [[nodiscard]] QAction* monthAction() const { return month_; }
  [[nodiscard]] QAction* previousAction() const { return previous_; }
  [[nodiscard]] QAction* nextAction() const { return next_; }

 private:
  QAction* periodAction(QMenu& menu, DashboardViewModel::Period period, Qt::Key key);
  void followModel();
  void refreshEnabledStates();

  ActiveViewModelTracker& tracker_;
  QAction* day_;
  QAction* week_;
  QAction* month_;
  QAction* previous_;
  QAction* next_;
  QMetaObject::Connection navigation_;
};

}  // namespace tarnwell
