#pragma once

#include <QTimer>
#include <QWidget>

namespace tarnwell {

// An indeterminate spinner of twelve fading spokes in a square of the given size.
class ProgressSpinner : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressSpinner(int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer tick_;
  int step_ = 0;
};

}  // namespace tarnwell
