#include "app/updates/check_for_updates_presenter.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/updates/updater.h"
#include "ui/plain_message_box.h"
#include "ui/url_opener.h"
#include "ui/whole_title.h"

namespace tarnwell {

CheckForUpdatesPresenter::CheckForUpdatesPresenter(Updater& updater, QWidget* parentWindow)
    : QObject(&updater), parentWindow_(parentWindow) {
  connect(&updater, &Updater::checkStarted, this, &CheckForUpdatesPresenter::showChecking);
  connect(&updater, &Updater::checkFinished, this, &CheckForUpdatesPresenter::present);
}

void CheckForUpdatesPresenter::showChecking(bool userInitiated) {
  if (!userInitiated) return;
  if (box_) box_->close();
  // A busy bar without a cancel button: the check ends by itself within the reply's time limit.
  auto* checking = new QProgressDialog(parentWindow_);
  checking->setAttribute(Qt::WA_DeleteOnClose);
  checking->setObjectName("updateCheckingBox");
  checking->setWindowTitle(tr("Software Update"));
  checking->setLabelText(tr("Checking for updates…"));
  checking->setCancelButton(nullptr);
  checking->setRange(0, 0);
  checking->setMinimumDuration(0);
  keepTitleWhole(*checking);
  checking_ = checking;
  checking->open();
}

void CheckForUpdatesPresenter::present(const UpdateCheckResult& result) {
  using Outcome = UpdateCheckResult::Outcome;
  if (checking_) checking_->close();
  if (!result.userInitiated && result.outcome != Outcome::newerAvailable) return;
  if (box_) box_->close();

  auto* box = new QMessageBox(parentWindow_);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName("updateCheckBox");
  box->setWindowTitle(tr("Software Update"));
  switch (result.outcome) {
    case Outcome::upToDate:
      box->setIcon(QMessageBox::Information);
      box->setText(tr("Halvane is up to date."));
      box->setInformativeText(
          tr("Version %1 is the newest version available.").arg(result.version));
      box->addButton(QMessageBox::Ok);
      break;
    case Outcome::newerAvailable: {
      box->setIcon(QMessageBox::Information);
      box->setText(tr("A new version of Halvane is available."));
      box->setInformativeText(
          tr("Halvane %1 can be downloaded from its download page.").arg(result.version));
      QPushButton* download = box->addButton(tr("Download"), QMessageBox::AcceptRole);
      download->setObjectName("downloadButton");
      box->addButton(tr("Later"), QMessageBox::RejectRole)->setObjectName("laterButton");
      box->setDefaultButton(download);
      const QUrl page = result.downloadPage;
      connect(download, &QPushButton::clicked, box, [page] { desktopUrlOpener()(page); });
      break;
    }
    case Outcome::failed:
      box->setIcon(QMessageBox::Warning);
      box->setText(tr("Halvane could not check for updates."));
      box->setInformativeText(result.errorText);
      box->addButton(QMessageBox::Ok);
      break;
  }
  makeMessageBoxPlain(*box);  // the version and the error come from the network
  keepTitleWhole(*box);
  box_ = box;
  box->open();
}

}  // namespace tarnwell
