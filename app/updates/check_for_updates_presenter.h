#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>

namespace tarnwell {

class Updater;
struct UpdateCheckResult;

// Shows that a check the user asked for runs, then the answer of a check: every answer of one the
// user asked for, and of an automatic check only a newer version. The boxes are window-modal to
// `parentWindow` and never block the caller.
class CheckForUpdatesPresenter : public QObject {
  Q_OBJECT

 public:
  CheckForUpdatesPresenter(Updater& updater, QWidget* parentWindow);

  void showChecking(bool userInitiated);
  void present(const UpdateCheckResult& result);
  // The box shown last, while it is open.
  [[nodiscard]] QMessageBox* currentBox() const { return box_; }
  // The box that says a check runs, while it is open.
  [[nodiscard]] QProgressDialog* checkingBox() const { return checking_; }

 private:
  QPointer<QWidget> parentWindow_;
  QPointer<QMessageBox> box_;
  QPointer<QProgressDialog> checking_;
};

}  // namespace tarnwell
