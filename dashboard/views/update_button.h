#pragma once

#include <QAbstractButton>

class QLabel;

namespace tarnwell {

class ProgressSpinner;
class SymbolView;

// The footer's plain "Update" button: underlined under the pointer, with a spinner and disabled
// while an update runs.
class UpdateButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit UpdateButton(QWidget* parent = nullptr);

  void setUpdating(bool updating);
  [[nodiscard]] bool isUpdating() const { return isUpdating_; }
  [[nodiscard]] bool isTextUnderlined() const;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void refreshLook();

  QLabel* text_;
  ProgressSpinner* spinner_;
  SymbolView* arrow_;
  bool isUpdating_ = false;
  bool isHovering_ = false;
};

}  // namespace tarnwell
