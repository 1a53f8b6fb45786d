/*
 * Builds the View menu's commands and makes them act on whichever dashboard model the tracker
 * reports as active. There are three period choices (Ctrl+1 to Ctrl+3) and Previous and Next
 * (Ctrl+Left and Ctrl+Right). Their enabled states follow the tracked model. When the tracker
 * changes model, followModel moves the one navigationChanged connection over to the new model and
 * refreshes.
 */
#include "app/shell/view_menu_commands.h"

namespace tarnwell {

// Parented to the menu, so the commands live exactly as long as the menu does.
ViewMenuCommands::ViewMenuCommands(QMenu& menu, ActiveViewModelTracker& tracker)
    : QObject(&menu),
      tracker_(tracker),
      day_(periodAction(menu, DashboardViewModel::Period::day, Qt::Key_1)),
      week_(periodAction(menu, DashboardViewModel::Period::week, Qt::Key_2)),
      month_(periodAction(menu, DashboardViewModel::Period::month, Qt::Key_3)) {
  menu.addSeparator();
  previous_ = menu.addAction(QStringLiteral("Previous"));
  previous_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left));
  next_ = menu.addAction(QStringLiteral("Next"));
  next_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Right));
  menu.addSeparator();
  for (QAction* action : {day_, week_, month_, previous_, next_}) {
    // Chosen from any window of the application, as a menu bar item would be.
    action->setShortcutContext(Qt::ApplicationShortcut);
  }
  connect(previous_, &QAction::triggered, this, [this] {
    if (auto* model = tracker_.viewModel()) model->navigatePrevious();
  });
  connect(next_, &QAction::triggered, this, [this] {
    if (auto* model = tracker_.viewModel()) model->navigateNext();
  });
  connect(&tracker_, &ActiveViewModelTracker::viewModelChanged, this,
          &ViewMenuCommands::followModel);
  // Sets the enabled states for the model active at construction, possibly none.
  followModel();
}

QAction* ViewMenuCommands::periodAction(QMenu& menu, DashboardViewModel::Period period,
                                        Qt::Key key) {
  QAction* action = menu.addAction(DashboardViewModel::rawValue(period));
  action->setShortcut(QKeySequence(Qt::CTRL | key));
  // The period is captured by value, so each action keeps its own.
  connect(action, &QAction::triggered, this, [this, period] {
    if (auto* model = tracker_.viewModel()) model->setSelectedPeriod(period);
  });
  return action;
}

void ViewMenuCommands::followModel() {
  // Cuts the previous model's connection first, so its navigation changes no longer refresh the
  // menu.
  disconnect(navigation_);
  if (auto* model = tracker_.viewModel()) {
    navigation_ = connect(model, &DashboardViewModel::navigationChanged, this,
                          &ViewMenuCommands::refreshEnabledStates);
  }
  refreshEnabledStates();
}

void ViewMenuCommands::refreshEnabledStates() {
  const DashboardViewModel* model = tracker_.viewModel();
  // The periods need only a model; Previous and Next also need the model to allow the step.
  for (QAction* action : {day_, week_, month_}) action->setEnabled(model != nullptr);
  previous_->setEnabled(model && model->canNavigatePrevious());
  next_->setEnabled(model && model->canNavigateNext());
}

}  // namespace tarnwell
