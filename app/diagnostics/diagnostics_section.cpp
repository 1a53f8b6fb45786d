/*
 * Builds the settings row that starts a diagnostics collection and reports its outcome.
 * collectAndShare() swaps the button for a spinner row and runs the collection, with the mail
 * check, through runInBackground. When the result returns, it shows any error and hands the
 * archive to MailComposer, which opens a draft or makes a Desktop copy. It then restores the
 * button and emits collectionFinished. isCollecting_ blocks a second start while one runs.
 */
#include "app/diagnostics/diagnostics_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "app/background_task.h"
#include "ui/design_colors.h"
#include "ui/progress_spinner.h"
#include "ui/settings_form.h"
#include "ui/styled_label.h"

namespace tarnwell {
namespace {

constexpr int kSmallSpinner = 16;

// What the worker hands back: the collection's outcome and whether a draft can open.
struct Outcome {
  DiagnosticsResult result;
  // Set inside the background task together with the collection, not in the completion handler.
  bool mailAvailable = false;
};

}  // namespace

// Delegates with the installed collection and mail settings.
DiagnosticsSection::DiagnosticsSection(QWidget* parent)
    : DiagnosticsSection(DiagnosticsOptions::installed(), MailComposer::Options::installed(),
                         parent) {}

DiagnosticsSection::DiagnosticsSection(DiagnosticsOptions collection, MailComposer::Options mail,
                                       QWidget* parent)
    : QWidget(parent), collection_(std::move(collection)), mail_(std::move(mail)) {
  setObjectName(QStringLiteral("diagnosticsSection"));
  shareButton_ = new QPushButton(QStringLiteral("Share Data with Developers…"));
  shareButton_->setObjectName(QStringLiteral("shareDiagnosticsButton"));
  connect(shareButton_, &QPushButton::clicked, this, &DiagnosticsSection::collectAndShare);

  progressRow_ = new QWidget;
  progressRow_->setObjectName(QStringLiteral("collectingRow"));
  auto* progress = new QHBoxLayout(progressRow_);
  progress->setContentsMargins(0, 0, 0, 0);
  progress->setSpacing(8);
  progress->addWidget(new ProgressSpinner(kSmallSpinner), 0, Qt::AlignVCenter);
  progress->addWidget(
      makeStyledLabel(QStringLiteral("Collecting diagnostic data…"), font(),
                      Design::Colors::labelSecondary(), QStringLiteral("collectingLabel")),
      0, Qt::AlignVCenter);
  progressRow_->hide();

  // Laid out like the settings' other labelled rows: the control at the trailing edge.
  auto* row = new QWidget;
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(8);
  rowLayout->addWidget(
      makeRowLabel(QStringLiteral("Diagnostics"), QStringLiteral("diagnosticsLabel")));
  rowLayout->addStretch(1);
  rowLayout->addWidget(shareButton_, 0, Qt::AlignVCenter);
  rowLayout->addWidget(progressRow_, 0, Qt::AlignVCenter);
  // The row keeps the button's height, so the text below stays put while collecting.
  row->setMinimumHeight(shareButton_->sizeHint().height());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(row);
  layout->addWidget(makeCaption(
      QStringLiteral("Collects the last 90 days of caching server logs and metrics, compresses "
                     "them into a zip, and opens an email draft with the archive attached for "
                     "your review before sending."),
      QStringLiteral("diagnosticsCaption")));
  // Starts hidden with null text; setCollectError shows the label only for non-null text.
  errorLabel_ = makeCaption(QString(), QStringLiteral("collectError"));
  setLabelColor(errorLabel_, Design::Colors::systemRed());
  errorLabel_->hide();
  layout->addWidget(errorLabel_);
}

void DiagnosticsSection::collectAndShare() {
  // Ignores a second start while a collection runs; the button is hidden then anyway.
  if (isCollecting_) return;
  setIsCollecting(true);
  setCollectError(QString());
  // The section may be destroyed before the task finishes; the guarded pointer then reads null and
  // the outcome is dropped.
  QPointer<DiagnosticsSection> self(this);
  runInBackground(
      [collection = collection_] {
        Outcome outcome{DiagnosticsCollector(collection).collect()};
        outcome.mailAvailable = outcome.result.archive && MailComposer::canCompose();
        return outcome;
      },
      [self](Outcome outcome) {
        if (!self) return;
        // An error and an archive can both arrive after a partial collection; a mail notice then
        // replaces the error text.
        if (outcome.result.error) {
          self->setCollectError(QString::fromStdString(*outcome.result.error));
        }
        if (outcome.result.archive) {
          const auto notice = MailComposer(self->mail_)
                                  .composeEmail(*outcome.result.archive, outcome.mailAvailable);
          if (notice) self->setCollectError(*notice);
        }
        self->setIsCollecting(false);
        emit self->collectionFinished();
      });
}

void DiagnosticsSection::setIsCollecting(bool value) {
  isCollecting_ = value;
  shareButton_->setVisible(!value);
  progressRow_->setVisible(value);
}

void DiagnosticsSection::setCollectError(const QString& text) {
  collectError_ = text;
  errorLabel_->setText(text);
  // Checks isNull, not isEmpty: clearing passes QString(), which hides the label.
  errorLabel_->setVisible(!text.isNull());
}

}  // namespace tarnwell
