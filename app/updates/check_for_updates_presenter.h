#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tarnwell {

class Updater;
struct UpdateCheckResult;

// Shows the answer of a check: every answer of one the user asked for, and of an automatic check
// only a newer version. The box is window-modal to `parentWindow` and never blocks the caller.
class CheckForUpdatesPresenter : public QObject {
  Q_OBJECT

 public:
  CheckForUpdatesPresenter(Updater& updater, QWidget* parentWindow);

  void present(const UpdateCheckResult& result);
  // The box shown last, while it is open.
  [[nodiscard]] QMessageBox* currentBox() const { return box_; }

 private:
  QPointer<QWidget> parentWindow_;
  QPointer<QMessageBox> box_;
};

}  // namespace tarnwell
