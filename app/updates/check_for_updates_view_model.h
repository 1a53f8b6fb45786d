#pragma once

#include <QObject>

#include "app/updates/updater.h"

namespace tarnwell {

// Mirrors the updater's flag telling whether a check may start now, from its current value on.
class CheckForUpdatesViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

 public:
  explicit CheckForUpdatesViewModel(Updater& updater, QObject* parent = nullptr);

  [[nodiscard]] bool canCheckForUpdates() const { return canCheckForUpdates_; }

 signals:
  void canCheckForUpdatesChanged(bool canCheck);

 private:
  void setCanCheckForUpdates(bool canCheck);

  bool canCheckForUpdates_ = false;
};

}  // namespace tarnwell
