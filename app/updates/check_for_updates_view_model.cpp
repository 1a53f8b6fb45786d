#include "app/updates/check_for_updates_view_model.h"

namespace tarnwell {

CheckForUpdatesViewModel::CheckForUpdatesViewModel(Updater& updater, QObject* parent)
    : QObject(parent) {
  connect(&updater, &Updater::canCheckForUpdatesChanged, this,
          &CheckForUpdatesViewModel::setCanCheckForUpdates);
  setCanCheckForUpdates(updater.canCheckForUpdates());
}

void CheckForUpdatesViewModel::setCanCheckForUpdates(bool canCheck) {
  if (canCheck == canCheckForUpdates_) return;
  canCheckForUpdates_ = canCheck;
  emit canCheckForUpdatesChanged(canCheck);
}

}  // namespace tarnwell
