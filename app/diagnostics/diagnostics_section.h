#pragma once

#include <QString>
#include <QWidget>

#include "app/diagnostics/diagnostics_collector.h"
#include "app/diagnostics/mail_composer.h"

class QLabel;
class QPushButton;

namespace tarnwell {

// The Diagnostics place of the settings' General tab: the "Share Data with Developers…" button,
// replaced by a progress row while a collection runs, the explanation, and the last failure or
// notice in red. The collection runs on a worker; state and mail are handled here.
class DiagnosticsSection : public QWidget {
  Q_OBJECT

 public:
  explicit DiagnosticsSection(QWidget* parent = nullptr);
  DiagnosticsSection(DiagnosticsOptions collection, MailComposer::Options mail,
                     QWidget* parent = nullptr);

  [[nodiscard]] bool isCollecting() const { return isCollecting_; }
  [[nodiscard]] QString collectError() const { return collectError_; }

 public slots:
  void collectAndShare();

 signals:
  // A collection ended, by any path.
  void collectionFinished();

 private:
  void setIsCollecting(bool value);
  void setCollectError(const QString& text);

  DiagnosticsOptions collection_;
  MailComposer::Options mail_;
  bool isCollecting_ = false;
  QString collectError_;  // null: none
  QPushButton* shareButton_ = nullptr;
  QWidget* progressRow_ = nullptr;
  QLabel* errorLabel_ = nullptr;
};

}  // namespace tarnwell
