#pragma once

#include <QWidget>

class QLabel;

namespace tarnwell {

class UpdateButton;

// The footer under the scroll area: the last-import line and, outside dataset windows, the
// Update button, centred on a white bar with a hairline shadow along its top.
class DashboardFooter : public QWidget {
  Q_OBJECT

 public:
  explicit DashboardFooter(bool showUpdateButton, QWidget* parent = nullptr);

  void setMetadataText(const QString& text);
  void setUpdating(bool updating);
  [[nodiscard]] UpdateButton* updateButton() const { return updateButton_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* metadata_;
  UpdateButton* updateButton_ = nullptr;
};

}  // namespace tarnwell
